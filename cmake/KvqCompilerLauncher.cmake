# How the compilers are started: through ccache and with tcmalloc, where the machine has
# them.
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
find_program(KVQ_CCACHE ccache)
find_library(KVQ_COMPILER_MALLOC NAMES libtcmalloc_minimal.so.4 tcmalloc_minimal
             DOC "The allocator the compilers run with (LD_PRELOAD); empty for the system's own")
if(NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(kvq_environment)
  if(KVQ_COMPILER_MALLOC AND EXISTS "${KVQ_COMPILER_MALLOC}")
    list(APPEND kvq_environment LD_PRELOAD=${KVQ_COMPILER_MALLOC})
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
