# Compile jobs bounded by memory as well as by cores.
#
# A unity batch parses and instantiates the headers of up to 32 sources at once: the
# heaviest take gigabytes each (docs/development.md gives the peaks measured), where a
# single source takes a few hundred megabytes. Every unity batch compiles in the Ninja
# pool `kvq_heavy`, as many at a time as the memory the machine has available when the
# build is configured (MemAvailable) holds batches at the measured peak of this build's
# heaviest; the other compiles take the build's jobs as they are given.
#
# Ninja bounds a pool within one build only. Builds run side by side (`make test` runs
# two chains) set KVQ_BUILDS_SIDE_BY_SIDE in their environment to how many there are,
# and each then takes its share of that memory.
if(KVQ_SANITIZE)
  set(kvq_heavy_peak 3300)  # the sanitizer build's batches of 32 at -Og, g++'s heap at 1 GB
elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(kvq_heavy_peak 1200)  # clang's batches
else()
  set(kvq_heavy_peak 2000)  # the dev build's and the package's batches
endif()
set(KVQ_HEAVY_COMPILE_MB "" CACHE STRING
    "Peak memory of one unity batch compile in MB; empty for the figure measured for this build")
if(KVQ_HEAVY_COMPILE_MB)
  set(kvq_heavy_peak ${KVQ_HEAVY_COMPILE_MB})
endif()

set(kvq_available_kb "")
if(EXISTS /proc/meminfo)
  file(STRINGS /proc/meminfo kvq_meminfo REGEX "^MemAvailable:")
  string(REGEX MATCH "[0-9]+" kvq_available_kb "${kvq_meminfo}")
endif()
if(kvq_available_kb)
  math(EXPR kvq_available_mb "${kvq_available_kb} / 1024")
else()
  cmake_host_system_information(RESULT kvq_available_mb QUERY AVAILABLE_PHYSICAL_MEMORY)
endif()

set(kvq_side_by_side 1)
if(DEFINED ENV{KVQ_BUILDS_SIDE_BY_SIDE} AND "$ENV{KVQ_BUILDS_SIDE_BY_SIDE}" MATCHES "^[1-9][0-9]*$")
  set(kvq_side_by_side $ENV{KVQ_BUILDS_SIDE_BY_SIDE})
endif()
math(EXPR KVQ_HEAVY_JOBS "${kvq_available_mb} / ${kvq_side_by_side} / ${kvq_heavy_peak}")
if(KVQ_HEAVY_JOBS LESS 1)
  set(KVQ_HEAVY_JOBS 1)
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS kvq_heavy=${KVQ_HEAVY_JOBS})
set(kvq_share "")
if(kvq_side_by_side GREATER 1)
  set(kvq_share ", shared by ${kvq_side_by_side} builds side by side")
endif()
message(STATUS "Unity batches compile at most ${KVQ_HEAVY_JOBS} at a time: ${kvq_available_mb} MB available"
               "${kvq_share}, ${kvq_heavy_peak} MB a batch at most")
