# The Pythons the Python layer is built for. Its targets are defined once, by functions
# called once for each interpreter (kvq_python_layer in src/python, kvq_python_test_hooks
# in tests/python_hooks), the interpreter a parameter; each target is made by
# kvq_python_library below, which holds what differs between the interpreters.
#
# KVQ_PYTHONS lists them, the main one first: the Python the build is configured with
# (find_package(Python) in KvqDependencies.cmake, as `pip install .` and the dev build
# find it). Its targets have the plain names (kvq_sdk, kvq_test_hooks), are built in
# `all` at the build's optimisation, and its extension is the one installed.
#
# A build with the tests adds every further Python the package supports
# (KVQ_SUPPORTED_PYTHONS, in KvqDependencies.cmake, less the main one: KVQ_OTHER_PYTHONS),
# each looked for as pythonX.Y under pyenv's versions, then on PATH (KVQ_PYTHON_<X.Y>
# names it, or says it is absent). Its targets are named <target>_python_<X.Y>, lie
# outside `all` (target kvq_python_<X.Y> builds its extension and hook module, which
# scripts/other_pythons tests), compile at KVQ_OTHER_PYTHONS_OPTIMISATION over this
# build's own core libraries, and are laid out as the package installs them, under
# pythons/<X.Y>.
set(KVQ_OTHER_PYTHONS_OPTIMISATION "-O0" CACHE STRING "The optimisation of the Python layer built for a further Python")

# An extension's file name ends with its interpreter's ABI tag, as Python_add_library's
# WITH_SOABI names it.
function(kvq_python_extension_suffix version soabi)
  set(suffix "${CMAKE_SHARED_MODULE_SUFFIX}")
  if(soabi)
    set(suffix ".${soabi}${suffix}")
  endif()
  set(KVQ_PYTHON_${version}_EXTENSION "${suffix}" PARENT_SCOPE)
endfunction()

# The first interpreter found for `version`, or NOTFOUND.
function(kvq_find_python version)
  set(folders)
  foreach(root IN ITEMS "$ENV{PYENV_ROOT}" "$ENV{HOME}/.pyenv")
    if(root)
      file(GLOB found LIST_DIRECTORIES true "${root}/versions/${version}.*/bin")
      list(APPEND folders ${found})
    endif()
  endforeach()
  find_program(KVQ_PYTHON_${version} NAMES python${version} PATHS ${folders} NO_DEFAULT_PATH)
  find_program(KVQ_PYTHON_${version} NAMES python${version})
endfunction()

# Makes `version` a further Python of the build when the machine has it, its headers the
# interface target kvq_python_headers_<version>; says why not otherwise.
function(kvq_add_other_python version)
  kvq_find_python(${version})
  if(NOT KVQ_PYTHON_${version})
    message(STATUS "Python ${version}: the machine has no python${version}; not built for")
    return()
  endif()
  execute_process(
    COMMAND "${KVQ_PYTHON_${version}}" -c
            "import sysconfig; print(sysconfig.get_paths()['include']); print(sysconfig.get_config_var('SOABI') or '')"
    OUTPUT_VARIABLE answer OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(STATUS "Python ${version}: ${KVQ_PYTHON_${version}} does not run; not built for")
    # Looked for again at the next configure, and skipped by scripts/other_pythons.
    unset(KVQ_PYTHON_${version} CACHE)
    return()
  endif()
  string(REPLACE "\n" ";" answer "${answer}")
  list(GET answer 0 include)
  list(LENGTH answer fields)
  set(soabi "")
  if(fields GREATER 1)
    list(GET answer 1 soabi)
  endif()
  add_library(kvq_python_headers_${version} INTERFACE)
  target_include_directories(kvq_python_headers_${version} SYSTEM INTERFACE "${include}")
  kvq_python_extension_suffix(${version} "${soabi}")
  set(KVQ_PYTHON_${version}_EXTENSION "${KVQ_PYTHON_${version}_EXTENSION}" PARENT_SCOPE)
  set(KVQ_PYTHON_${version}_TAIL "_python_${version}" PARENT_SCOPE)
  add_custom_target(kvq_python_${version})
  message(STATUS "Python ${version}: ${KVQ_PYTHON_${version}}, extension in ${CMAKE_BINARY_DIR}/pythons/${version}")
endfunction()

# kvq_python_library(VERSION NAME TYPE [FOLDER folder] [OPTIMISATION option] SOURCES ...)
#   The Python layer's target NAME of TYPE (STATIC, OBJECT or MODULE) for the Python
#   VERSION of KVQ_PYTHONS, named NAME<KVQ_PYTHON_<VERSION>_TAIL>, compiled against that
#   Python's headers with the project's warnings. A MODULE is an extension module named
#   NAME, with its Python's suffix, as Python_add_library(MODULE WITH_SOABI) makes one.
#   OPTIMISATION: the target's own level, for the main Python. For a further Python the
#   target is left out of `all` and compiles at KVQ_OTHER_PYTHONS_OPTIMISATION, and a
#   MODULE is placed in pythons/<VERSION>/<FOLDER> and built by kvq_python_<VERSION>.
function(kvq_python_library version name type)
  cmake_parse_arguments(PARSE_ARGV 3 ARG "" "FOLDER;OPTIMISATION" "SOURCES")
  set(target ${name}${KVQ_PYTHON_${version}_TAIL})
  set(further OFF)
  set(outside_all)
  if(NOT version STREQUAL KVQ_MAIN_PYTHON)
    set(further ON)
    set(outside_all EXCLUDE_FROM_ALL)
  endif()
  add_library(${target} ${type} ${outside_all} ${ARG_SOURCES})
  kvq_project_warnings(${target})
  if(type STREQUAL "MODULE")
    target_link_libraries(${target} PRIVATE kvq_python_headers_${version})
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name} PREFIX "" SUFFIX "${KVQ_PYTHON_${version}_EXTENSION}")
  else()
    target_link_libraries(${target} PUBLIC kvq_python_headers_${version})
  endif()
  if(further)
    target_compile_options(${target} PRIVATE ${KVQ_OTHER_PYTHONS_OPTIMISATION})
    if(type STREQUAL "MODULE")
      set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/pythons/${version}/${ARG_FOLDER})
      add_dependencies(kvq_python_${version} ${target})
    endif()
  elseif(ARG_OPTIMISATION)
    target_compile_options(${target} PRIVATE ${ARG_OPTIMISATION})
  endif()
endfunction()

set(KVQ_MAIN_PYTHON ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR})
add_library(kvq_python_headers_${KVQ_MAIN_PYTHON} INTERFACE)
target_link_libraries(kvq_python_headers_${KVQ_MAIN_PYTHON} INTERFACE Python::Module)
kvq_python_extension_suffix(${KVQ_MAIN_PYTHON} "${Python_SOABI}")
set(KVQ_PYTHON_${KVQ_MAIN_PYTHON}_TAIL "")
set(KVQ_PYTHONS ${KVQ_MAIN_PYTHON})

set(kvq_other_pythons "")
if(KVQ_BUILD_TESTS)
  foreach(kvq_version IN LISTS KVQ_SUPPORTED_PYTHONS)
    if(NOT kvq_version STREQUAL KVQ_MAIN_PYTHON)
      list(APPEND kvq_other_pythons ${kvq_version})
      kvq_add_other_python(${kvq_version})
      if(TARGET kvq_python_${kvq_version})
        list(APPEND KVQ_PYTHONS ${kvq_version})
      endif()
    endif()
  endforeach()
endif()
# What scripts/other_pythons builds and tests, or names as missing.
set(KVQ_OTHER_PYTHONS "${kvq_other_pythons}" CACHE INTERNAL "The supported Pythons besides the main one")
