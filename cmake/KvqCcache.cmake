# Use ccache when the machine has it; the pip build and the test build share its cache.
# ccache tells compilers apart by the name they are called by, and the pip build calls
# g++ by another name than the presets (scikit-build-core passes Python's `g++`, CMake
# finds `c++`): naming the binary itself lets both builds share their objects.
find_program(KVQ_CCACHE ccache)
if(KVQ_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    file(REAL_PATH "${CMAKE_CXX_COMPILER}" kvq_cxx_binary)
    set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_COMPILER=${kvq_cxx_binary} ${KVQ_CCACHE})
  else()
    set(CMAKE_CXX_COMPILER_LAUNCHER ${KVQ_CCACHE})
  endif()
endif()
