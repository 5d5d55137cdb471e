# Use ccache when the machine has it; the pip build and the test build share its cache.
find_program(KVQ_CCACHE ccache)
if(KVQ_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KVQ_CCACHE})
endif()
