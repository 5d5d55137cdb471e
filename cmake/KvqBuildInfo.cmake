# Build data for the version texts, captured when the build is configured.
# kvq_build_info(<out-var-dir>) writes build_info.hpp into an output directory named
# <binary dir>/<profile>/build/kvq_sdk/out, whose fourth piece from the end names the
# build profile.
function(kvq_git out_var)
  execute_process(COMMAND git ${ARGN} WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    set(value "")
  endif()
  set(${out_var} "${value}" PARENT_SCOPE)
endfunction()

function(kvq_build_info dir_var)
  string(TOLOWER "${CMAKE_BUILD_TYPE}" profile)
  if(profile STREQUAL "")
    set(profile "debug")
  endif()
  set(out_dir ${CMAKE_BINARY_DIR}/${profile}/build/kvq_sdk/out)

  string(TIMESTAMP stamp "%Y-%m-%dT%H:%M:%S.%f" UTC)
  set(KVQ_BUILD_TIMESTAMP "${stamp}000Z")
  set(ENV{TZ} UTC)
  kvq_git(commit_time log -1 --date=format-local:%Y-%m-%dT%H:%M:%S --format=%cd)
  if(commit_time STREQUAL "")
    set(KVQ_COMMIT_TIMESTAMP "unknown")
  else()
    set(KVQ_COMMIT_TIMESTAMP "${commit_time}.000000000Z")
  endif()
  kvq_git(KVQ_COMMIT_BRANCH rev-parse --abbrev-ref HEAD)
  kvq_git(KVQ_COMMIT_SHA rev-parse HEAD)
  kvq_git(KVQ_COMMIT_DESCRIPTION describe --tags --always)
  foreach(var KVQ_COMMIT_BRANCH KVQ_COMMIT_SHA KVQ_COMMIT_DESCRIPTION)
    if("${${var}}" STREQUAL "")
      set(${var} "unknown")
    endif()
  endforeach()

  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(KVQ_COMPILER_NAME "g++")
  elseif(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set(KVQ_COMPILER_NAME "clang++")
  else()
    set(KVQ_COMPILER_NAME "${CMAKE_CXX_COMPILER_ID}")
  endif()
  set(KVQ_COMPILER_VERSION "${CMAKE_CXX_COMPILER_VERSION}")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpmachine OUTPUT_VARIABLE KVQ_TARGET
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  set(KVQ_OUT_DIR "${out_dir}")

  configure_file(${PROJECT_SOURCE_DIR}/src/python/module/build_info.hpp.in ${out_dir}/build_info.hpp @ONLY)
  set(${dir_var} ${out_dir} PARENT_SCOPE)
endfunction()
