# How the compilers are started: through ccache and with tcmalloc, where the machine has
# them, and with their heaps on transparent huge pages.
#
# ccache: the pip build and the test build share its cache. ccache tells compilers apart
# by the name they are called by, and the pip build calls g++ by another name than the
# presets (scikit-build-core passes Python's `g++`, CMake finds `c++`): naming the binary
# itself lets both builds share their objects.
#
# tcmalloc: g++ and clang spend much of their time allocating, where glibc's allocator is
# the slower; with tcmalloc they write the same objects, byte for byte, in less CPU time.
# Only the compilers run with it, not the linker or the tests. scripts/compile_each_source
# starts clang with the same library.
#
# Huge pages: cmake/compiler_huge_pages.cpp, built here by the compiler itself before
# anything else is compiled, and preloaded ahead of tcmalloc, whose own mmap it stands in
# for. g++'s largest batches take 3% less CPU time with it; clang's check gains nothing.
find_program(KVQ_CCACHE ccache)
find_library(KVQ_COMPILER_MALLOC NAMES libtcmalloc_minimal.so.4 tcmalloc_minimal
             DOC "The allocator the compilers run with (LD_PRELOAD); empty for the system's own")
if(NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(kvq_huge_pages_source "${CMAKE_CURRENT_LIST_DIR}/compiler_huge_pages.cpp")
  set(kvq_huge_pages "${CMAKE_BINARY_DIR}/kvq_compiler_huge_pages.so")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${kvq_huge_pages_source}")
  if(NOT EXISTS "${kvq_huge_pages}" OR "${kvq_huge_pages_source}" IS_NEWER_THAN "${kvq_huge_pages}")
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -O2 -shared -fPIC -Wl,--as-needed -o ${kvq_huge_pages}
                            ${kvq_huge_pages_source}
                    RESULT_VARIABLE kvq_huge_pages_failed OUTPUT_VARIABLE kvq_huge_pages_output
                    ERROR_VARIABLE kvq_huge_pages_output)
    if(kvq_huge_pages_failed)
      file(REMOVE "${kvq_huge_pages}")
      message(STATUS "The compilers run without huge pages: ${kvq_huge_pages_source} did not build\n"
                     "${kvq_huge_pages_output}")
    endif()
  endif()
  set(kvq_preloads)
  if(EXISTS "${kvq_huge_pages}")
    list(APPEND kvq_preloads ${kvq_huge_pages})
  endif()
  if(KVQ_COMPILER_MALLOC AND EXISTS "${KVQ_COMPILER_MALLOC}")
    list(APPEND kvq_preloads ${KVQ_COMPILER_MALLOC})
  endif()
  set(kvq_environment)
  if(kvq_preloads)
    list(JOIN kvq_preloads ":" kvq_preload_path)
    list(APPEND kvq_environment LD_PRELOAD=${kvq_preload_path})
  endif()
  if(KVQ_CCACHE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    file(REAL_PATH "${CMAKE_CXX_COMPILER}" kvq_cxx_binary)
    list(APPEND kvq_environment CCACHE_COMPILER=${kvq_cxx_binary})
  endif()
  set(kvq_launcher)
  if(kvq_environment)
    list(APPEND kvq_launcher ${CMAKE_COMMAND} -E env ${kvq_environment})
  endif()
  if(KVQ_CCACHE)
    list(APPEND kvq_launcher ${KVQ_CCACHE})
  endif()
  if(kvq_launcher)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${kvq_launcher})
  endif()
endif()
