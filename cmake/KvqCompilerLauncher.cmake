# How the compilers are started: as the system provides them, through ccache where the
# machine has it. Nothing is preloaded into them and no option of theirs is changed
# here: the package a user builds compiles as the system's compiler does.
#
# ccache: the pip build and the test build share its cache. ccache tells compilers apart
# by the name they are called by, and the pip build calls g++ by another name than the
# presets (scikit-build-core passes Python's `g++`, CMake finds `c++`): naming the binary
# itself lets both builds share their objects.
find_program(KVQ_CCACHE ccache)
if(NOT CMAKE_CXX_COMPILER_LAUNCHER AND KVQ_CCACHE)
  set(kvq_launcher)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    file(REAL_PATH "${CMAKE_CXX_COMPILER}" kvq_cxx_binary)
    list(APPEND kvq_launcher ${CMAKE_COMMAND} -E env CCACHE_COMPILER=${kvq_cxx_binary})
  endif()
  list(APPEND kvq_launcher ${KVQ_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${kvq_launcher})
endif()
