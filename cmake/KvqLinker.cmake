# Link with mold when the machine has it (scripts/setup installs it): the suites, the
# fuzz replays and the benchmarks are dozens of large binaries, and mold links each in a
# fraction of the time the default linker takes. A preset or the command line may still
# choose another linker with CMAKE_LINKER_TYPE.
find_program(KVQ_MOLD mold)
if(KVQ_MOLD AND NOT DEFINED CMAKE_LINKER_TYPE)
  set(CMAKE_LINKER_TYPE MOLD)
endif()
