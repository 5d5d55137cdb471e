# kvq_project_warnings(TARGET)
#   The warnings every target of ours is built with; with KVQ_WERROR (CI) they are errors.
#   Off, as known false alarms of g++ 12: -Wrestrict and -Wstringop-overflow inside
#   libstdc++'s std::string (GCC bugs 105329 and 105651, fixed in 13), and, in sanitized
#   builds, -Wmaybe-uninitialized, which the sanitizers' instrumentation misleads. Off
#   under clang: -Wdeprecated-declarations, which it raises inside libstdc++ 12 itself
#   (std::stable_sort's use of the deprecated std::get_temporary_buffer); the g++ build
#   still reports a deprecated name the project's own code uses.
function(kvq_project_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow $<$<BOOL:${KVQ_WERROR}>:-Werror>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict -Wno-stringop-overflow)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Wno-deprecated-declarations)
  endif()
  if(KVQ_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized)
  endif()
endfunction()

# kvq_unity_build(TARGET)
#   With KVQ_UNITY_BUILD, compile TARGET's sources in batches of
#   CMAKE_UNITY_BUILD_BATCH_SIZE files: each batch parses the shared headers once.
#   Only the project's own libraries, suites and benchmarks take part. The batches name
#   their sources by relative paths (CMake 4.0 and later), so that a checkout in another
#   folder compiles the same text and ccache serves it.
#   The batches are evened out once every target is defined (kvq_even_unity_batches), and
#   compile in the pool bounded by memory (cmake/KvqCompilePool.cmake).
function(kvq_unity_build target)
  if(KVQ_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_RELOCATABLE ON JOB_POOL_COMPILE kvq_heavy)
    set_property(GLOBAL APPEND PROPERTY KVQ_UNITY_TARGETS ${target})
  endif()
endfunction()

# kvq_even_unity_batches()
#   A target whose sources leave a short last batch (16 + 16 + 2) would parse and
#   instantiate its headers once more for those few sources alone, much of what a whole
#   batch costs. Each target's batches are instead sized so that their number
#   is the nearest to sources / batch size (17 + 17): no batch more than half a batch
#   larger than the size set, and none short. A target whose batches are tuned, where
#   which files share a unit changes the code g++ makes (KVQ_UNITY_BATCHES_FIXED), keeps
#   them as set. Called once, after the last target.
function(kvq_even_unity_batches)
  get_property(targets GLOBAL PROPERTY KVQ_UNITY_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(fixed ${target} KVQ_UNITY_BATCHES_FIXED)
    get_target_property(size ${target} UNITY_BUILD_BATCH_SIZE)
    if(fixed OR NOT size GREATER 1)
      continue()
    endif()
    # The sources that go into batches, as CMake counts them.
    get_target_property(sources ${target} SOURCES)
    get_target_property(folder ${target} SOURCE_DIR)
    set(batched 0)
    foreach(source IN LISTS sources)
      if(source MATCHES "\\.(cpp|cc|cxx)$")
        cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${folder}")
        get_source_file_property(skipped "${source}" TARGET_DIRECTORY ${target} SKIP_UNITY_BUILD_INCLUSION)
        if(NOT skipped)
          math(EXPR batched "${batched} + 1")
        endif()
      endif()
    endforeach()
    math(EXPR batches "(${batched} + ${size} - 1) / ${size}")
    math(EXPR nearest "(${batched} + ${size} / 2) / ${size}")
    if(nearest GREATER 0 AND nearest LESS batches)
      math(EXPR even "(${batched} + ${nearest} - 1) / ${nearest}")
      set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${even})
    endif()
  endforeach()
endfunction()

# kvq_check_rooms(TARGET ROOM ...)
#   Code that sits in folders by concern (rooms) names them, lowest first
#   (scripts/check_include_order reads the list and holds the includes to it); TARGET's
#   sources must then be listed room by room in that order, so that the unity batches
#   follow the rooms.
function(kvq_check_rooms target)
  set(rooms ${ARGN})
  get_target_property(sources ${target} SOURCES)
  set(reached 0)
  foreach(source IN LISTS sources)
    string(REGEX REPLACE "/.*" "" room "${source}")
    list(FIND rooms "${room}" rank)
    if(rank EQUAL -1 OR source STREQUAL room)
      message(FATAL_ERROR "${target}: ${source} is in none of its ROOMS (${rooms})")
    elseif(rank LESS reached)
      message(FATAL_ERROR "${target}: ${source} is listed after a room above ${room}; list the sources room by room")
    endif()
    set(reached ${rank})
  endforeach()
endfunction()

# kvq_add_component(NAME [ROOMS ...] SOURCES ... DEPS ...)
#   One static library per component, target kvq_<NAME>, alias kvq::<NAME>.
#   Headers are included as "kvq/<NAME>/<file>.hpp" from src/.
#   ROOMS: a component whose code sits in folders by concern names them, lowest first
#   (see kvq_check_rooms).
#   A component named in KVQ_UNOPTIMISED_COMPONENTS compiles at -O0: the clang build
#   only links those, to run the suites of the others (a fifth less CPU time for it).
function(kvq_add_component name)
  cmake_parse_arguments(ARG "" "" "ROOMS;SOURCES;DEPS" ${ARGN})
  add_library(kvq_${name} STATIC ${ARG_SOURCES})
  if(ARG_ROOMS)
    kvq_check_rooms(kvq_${name} ${ARG_ROOMS})
  endif()
  add_library(kvq::${name} ALIAS kvq_${name})
  target_include_directories(kvq_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  kvq_project_warnings(kvq_${name})
  kvq_unity_build(kvq_${name})
  if(name IN_LIST KVQ_UNOPTIMISED_COMPONENTS)
    target_compile_options(kvq_${name} PRIVATE -O0)
  endif()
  target_link_libraries(kvq_${name} PUBLIC ${ARG_DEPS})
endfunction()

# kvq_add_test_suite(NAME SOURCES ... DEPS ... [ENV K=V ...])
#   One GoogleTest binary per component, kvq_<NAME>_tests, registered with CTest.
#   KVQ_FIXTURES is set to tests/fixtures and KVQ_TEST_WORK to a scratch folder.
function(kvq_add_test_suite name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;ENV" ${ARGN})
  set(target kvq_${name}_tests)
  add_executable(${target} ${ARG_SOURCES})
  # Test code itself needs little optimisation (the code under test keeps the build's
  # level); -Og keeps the suites quick to compile (a fifth less CPU time than -O1), as it
  # does the sanitizer build.
  kvq_project_warnings(${target})
  kvq_unity_build(${target})
  # Suites batch twice as many sources as the dev build's libraries: their code is not
  # timed, and a batch parses the headers it shares once (cold, the dev build's suites
  # take a seventh less CPU time than in batches of 16).
  if(KVQ_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE 32)
  endif()
  if(NOT KVQ_SANITIZE)
    target_compile_options(${target} PRIVATE -Og)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests/cpp)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  set(work ${CMAKE_BINARY_DIR}/test-work/${name})
  file(MAKE_DIRECTORY ${work})
  kvq_discover_tests(${target} LABELS ${name} FIXTURES_REQUIRED ${name}_vectors
    ENVIRONMENT "KVQ_FIXTURES=${PROJECT_SOURCE_DIR}/tests/fixtures;KVQ_TEST_WORK=${work};${ARG_ENV}")
endfunction()

# kvq_at_build_level(SOURCE ...)
#   A suite's sources that test header-only math the release build inlines (the
#   differential tests against the Python references) compile at the build type's own
#   optimisation level instead of the suites' -Og, so the tests judge what the optimiser
#   makes of that math. A source with options of its own compiles outside the unity
#   batches. The sanitizer build keeps -Og for all.
function(kvq_at_build_level)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  string(REGEX MATCH "(^| )-O[0-9a-z]*" level "${CMAKE_CXX_FLAGS_${config}}")
  string(STRIP "${level}" level)
  if(NOT KVQ_SANITIZE AND level)
    set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS ${level})
  endif()
endfunction()

# kvq_discover_tests(TARGET LABELS label [PREFIX text] [FIXTURES_REQUIRED fixture]
#                    [ENVIRONMENT "K=V;..."])
#   Registers the GoogleTest cases of TARGET with CTest, listed as the tests start. Each
#   case runs in a process of its own; in a sanitized build each GoogleTest suite runs
#   in one (test <PREFIX><suite>.*), since there a process costs about 0.05 CPU s to
#   start and end whatever it tests: the leak check at its exit scans the sanitizers'
#   check descriptors, tens of MB. The suites' cases then report each failure by name as
#   everywhere, and the other builds still run every case on its own.
function(kvq_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "PREFIX;LABELS;FIXTURES_REQUIRED;ENVIRONMENT" "")
  if(NOT KVQ_SANITIZE)
    gtest_discover_tests(${target}
      DISCOVERY_TIMEOUT 60
      DISCOVERY_MODE PRE_TEST
      TEST_PREFIX "${ARG_PREFIX}"
      PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}" LABELS "${ARG_LABELS}"
                 FIXTURES_REQUIRED "${ARG_FIXTURES_REQUIRED}")
    return()
  endif()
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
  string(CONCAT groups
    "include([==[${CMAKE_CURRENT_FUNCTION_LIST_DIR}/KvqSuiteGroups.cmake]==])\n"
    "if(EXISTS [==[$<TARGET_FILE:${target}>]==])\n"
    "  kvq_list_suites([==[$<TARGET_FILE:${target}>]==] [==[${base}_suites.txt]==] suites)\n"
    "  foreach(suite IN LISTS suites)\n"
    "    add_test(\"${ARG_PREFIX}\${suite}.*\" [==[$<TARGET_FILE:${target}>]==] \"--gtest_filter=\${suite}.*\")\n"
    "    set_tests_properties(\"${ARG_PREFIX}\${suite}.*\" PROPERTIES\n"
    "      ENVIRONMENT [==[${ARG_ENVIRONMENT}]==] LABELS [==[${ARG_LABELS}]==]\n"
    "      FIXTURES_REQUIRED [==[${ARG_FIXTURES_REQUIRED}]==])\n"
    "  endforeach()\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT ${base}_suite_groups.cmake CONTENT "${groups}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_suite_groups.cmake)
endfunction()

# kvq_add_python_vectors(NAME SCRIPT script.py OUTPUT file [ARGS ...])
#   Runs an independent Python reference before the component's tests
#   (a CTest fixture), writing OUTPUT into the component's scratch folder. Builds
#   that share KVQ_VECTORS_CACHE compute each output once (scripts/shared_vectors).
function(kvq_add_python_vectors name)
  cmake_parse_arguments(ARG "" "SCRIPT;OUTPUT" "ARGS" ${ARGN})
  find_package(Python 3.11 REQUIRED COMPONENTS Interpreter)
  set(work ${CMAKE_BINARY_DIR}/test-work/${name})
  add_test(NAME ${name}_vectors_${ARG_OUTPUT}
           COMMAND ${Python_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/shared_vectors ${KVQ_VECTORS_CACHE}/${name}
                   ${PROJECT_SOURCE_DIR}/tests/cpp ${work}/${ARG_OUTPUT} ${ARG_SCRIPT} ${ARG_ARGS})
  set_tests_properties(${name}_vectors_${ARG_OUTPUT} PROPERTIES FIXTURES_SETUP ${name}_vectors LABELS ${name})
endfunction()

# kvq_add_benchmark(NAME SOURCES ... DEPS ...)
#   One Google Benchmark binary per component, kvq_<NAME>_bench. CTest runs every case
#   once at minimal time, so a benchmark that breaks fails the tests; its figures are
#   never judged there. It runs with a temporary folder of its own and fails if it
#   leaves anything there.
function(kvq_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  set(target kvq_${name}_bench)
  add_executable(${target} ${ARG_SOURCES})
  kvq_project_warnings(${target})
  kvq_unity_build(${target})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  set_property(GLOBAL APPEND PROPERTY KVQ_BENCHMARKS ${target})
  add_test(NAME ${target}_once COMMAND ${PROJECT_SOURCE_DIR}/scripts/leaves_no_temp_files $<TARGET_FILE:${target}>
           --benchmark_min_time=0.000001)
  # A case that stops with an error reports it and goes on; the run must still fail.
  set_tests_properties(${target}_once PROPERTIES LABELS "bench;${name}" FAIL_REGULAR_EXPRESSION "ERROR OCCURRED")
endfunction()

# kvq_add_fuzzer(NAME SOURCE file.cpp DEPS ... CORPUS dir)
#   SOURCE defines LLVMFuzzerTestOneInput. With KVQ_FUZZ=ON (clang) it becomes a
#   libFuzzer binary, kvq_fuzz_<NAME>. In every test build it is also linked with
#   a replay driver and run by CTest over CORPUS, so what a fuzzer once found
#   stays a regression test.
function(kvq_add_fuzzer name)
  cmake_parse_arguments(ARG "" "SOURCE;CORPUS" "DEPS" ${ARGN})
  if(KVQ_FUZZ)
    add_executable(kvq_fuzz_${name} ${ARG_SOURCE})
    kvq_project_warnings(kvq_fuzz_${name})
    target_include_directories(kvq_fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(kvq_fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(kvq_fuzz_${name} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(kvq_fuzz_${name} PRIVATE ${ARG_DEPS})
  elseif(KVQ_BUILD_TESTS)
    # One replay driver, compiled once, for every target.
    if(NOT TARGET kvq_fuzz_replay_main)
      add_library(kvq_fuzz_replay_main OBJECT ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
      kvq_project_warnings(kvq_fuzz_replay_main)
    endif()
    add_executable(kvq_replay_${name} ${ARG_SOURCE} $<TARGET_OBJECTS:kvq_fuzz_replay_main>)
    kvq_project_warnings(kvq_replay_${name})
    # Test code, like the suites: -Og, the code under test keeping the build's level
    # (the dev build's replays then take about 30% less CPU time than at -O3).
    if(NOT KVQ_SANITIZE)
      target_compile_options(kvq_replay_${name} PRIVATE -Og)
    endif()
    target_include_directories(kvq_replay_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(kvq_replay_${name} PRIVATE ${ARG_DEPS})
    add_test(NAME fuzz_regressions_${name} COMMAND kvq_replay_${name} ${ARG_CORPUS})
    set_tests_properties(fuzz_regressions_${name} PROPERTIES LABELS fuzz)
  endif()
endfunction()

# kvq_embed_text(TARGET FILE path NAMESPACE ns NAME symbol)
#   Compiles the file's bytes, unchanged, into TARGET as
#   `extern const std::string_view ns::symbol` (declared in a header of the caller's).
#   Bytes, not a string literal: the text may hold any character sequence.
function(kvq_embed_text target)
  cmake_parse_arguments(ARG "" "FILE;NAMESPACE;NAME" "" ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_FILE})
  file(READ ${ARG_FILE} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  set(out ${CMAKE_CURRENT_BINARY_DIR}/embedded/${ARG_NAME}.cpp)
  file(CONFIGURE OUTPUT ${out} CONTENT
"// Generated from ${ARG_FILE}; do not edit.
#include <string_view>
namespace ${ARG_NAMESPACE} {
namespace {
constexpr char kBytes[] = {
${bytes}};
}  // namespace
extern const std::string_view ${ARG_NAME};
const std::string_view ${ARG_NAME}(kBytes, sizeof kBytes);
}  // namespace ${ARG_NAMESPACE}
" @ONLY)
  target_sources(${target} PRIVATE ${out})
  set_source_files_properties(${out} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
