# Third-party libraries, found once for every component.
find_package(fmt REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(Threads REQUIRED)

find_path(KVQ_CRYPTOPP_INCLUDE cryptopp/keccak.h REQUIRED)
find_library(KVQ_CRYPTOPP_LIB NAMES cryptopp crypto++ REQUIRED)
add_library(kvq_cryptopp INTERFACE)
target_include_directories(kvq_cryptopp SYSTEM INTERFACE ${KVQ_CRYPTOPP_INCLUDE})
target_link_libraries(kvq_cryptopp INTERFACE ${KVQ_CRYPTOPP_LIB})

find_path(KVQ_DATE_INCLUDE date/date.h REQUIRED)
add_library(kvq_date INTERFACE)
target_include_directories(kvq_date SYSTEM INTERFACE ${KVQ_DATE_INCLUDE})

if(KVQ_BUILD_TESTS OR KVQ_FUZZ)
  find_package(GTest REQUIRED)
  find_package(benchmark REQUIRED)
  include(GoogleTest)
endif()

# The Pythons the package supports, the first its minimum; the Python layer is built for
# each (cmake/KvqPythons.cmake).
set(KVQ_SUPPORTED_PYTHONS "3.11;3.12;3.13" CACHE STRING "The Pythons the package supports, each built and tested")
if(KVQ_BUILD_PYTHON)
  list(GET KVQ_SUPPORTED_PYTHONS 0 kvq_first_python)
  find_package(Python ${kvq_first_python} REQUIRED COMPONENTS Interpreter Development.Module)
endif()

# Market data: the TOML connection file, the PostgreSQL client and MariaDB Connector/C
# (the MySQL-protocol client), which ships no CMake package of its own.
find_package(tomlplusplus REQUIRED)
find_package(PostgreSQL REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(KVQ_MARIADB REQUIRED IMPORTED_TARGET libmariadb)
# GraphQL over HTTPS; OpenSSL beneath it and both database clients, set up by us first
# (transport/client_exit_gate).
find_package(CURL REQUIRED)
find_package(OpenSSL 3 REQUIRED)
