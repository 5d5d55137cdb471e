# Read by CTest, not by the build (see kvq_discover_tests in KvqHelpers.cmake).
#
# kvq_list_suites(EXECUTABLE LIST_FILE OUT_VAR)
#   The GoogleTest suites of a suite binary, in its order, as listed by the binary
#   itself; listed again only when the binary is newer than the list kept in LIST_FILE.
function(kvq_list_suites executable list_file out_var)
  if(NOT EXISTS "${list_file}" OR NOT "${list_file}" IS_NEWER_THAN "${executable}")
    execute_process(COMMAND "${executable}" --gtest_list_tests
                    OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result TIMEOUT 60)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "listing the tests of ${executable} failed (${result}):\n${listing}${errors}")
    endif()
    # A suite's line is not indented and ends with its dot, before any comment
    # ("Prefix/Suite.  # TypeParam = int"); its cases follow, indented. Any other line
    # but gtest_main's greeting would leave a suite unrun unseen, so it stops the listing.
    # A case's comment may hold what would split or join CMake's list items (";", "[").
    set(suites "")
    string(REGEX REPLACE "[][;]" "_" lines "${listing}")
    string(REPLACE "\n" ";" lines "${lines}")
    foreach(line IN LISTS lines)
      if(line MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
        list(APPEND suites "${CMAKE_MATCH_1}")
      elseif(NOT line MATCHES "^( |$|Running main\\(\\) from )")
        message(FATAL_ERROR "${executable} lists a line that names no suite: ${line}")
      endif()
    endforeach()
    if(NOT suites)
      message(FATAL_ERROR "${executable} lists no tests:\n${listing}")
    endif()
    list(JOIN suites "\n" text)
    file(WRITE "${list_file}" "${text}\n")
  endif()
  file(STRINGS "${list_file}" suites)
  set(${out_var} "${suites}" PARENT_SCOPE)
endfunction()
