# The extension and the test-only hook module built again for each further Python the
# machine offers (KVQ_OTHER_PYTHON_VERSIONS, each looked for as pythonX.Y under pyenv's
# versions, then on PATH): the interpreter the build was configured with is the first
# the package supports, and these are the later ones. Only the code that includes
# Python's headers is compiled again for each: the copies link the core's static
# libraries of this build. The copies are outside `all`: scripts/other_pythons builds
# them (target kvq_python_<X.Y>) and runs the suites that depend on the interpreter on
# them. For each version, KVQ_PYTHON_<X.Y> names the interpreter, or says it is absent.
set(KVQ_OTHER_PYTHON_VERSIONS "3.12;3.13" CACHE STRING "The further Pythons the extension is built and tested for")
set(KVQ_OTHER_PYTHONS_OPTIMISATION "-O0" CACHE STRING "The optimisation of the Python layer's copies")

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

# Copies `original` (its sources, options and links) as `copy` of `type`, built against
# the headers of `python` (an interface target): each link to Python::Module or to a
# target named in `RENAMED` becomes one to the Python's target or that target's copy.
function(kvq_copy_for_python original copy type python)
  cmake_parse_arguments(ARG "" "" "RENAMED" ${ARGN})
  get_target_property(sources ${original} SOURCES)
  get_target_property(folder ${original} SOURCE_DIR)
  list(TRANSFORM sources PREPEND "${folder}/" REGEX "^[^/]")
  add_library(${copy} ${type} EXCLUDE_FROM_ALL ${sources})
  foreach(property IN ITEMS INCLUDE_DIRECTORIES COMPILE_OPTIONS COMPILE_DEFINITIONS INTERFACE_INCLUDE_DIRECTORIES
                            CXX_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN POSITION_INDEPENDENT_CODE UNITY_BUILD
                            UNITY_BUILD_RELOCATABLE UNITY_BUILD_BATCH_SIZE JOB_POOL_COMPILE)
    get_target_property(value ${original} ${property})
    if(NOT value STREQUAL "value-NOTFOUND")
      set_property(TARGET ${copy} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  foreach(property IN ITEMS LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(links ${original} ${property})
    if(links STREQUAL "links-NOTFOUND")
      continue()
    endif()
    list(TRANSFORM links REPLACE "^Python::Module$" "${python}")
    foreach(renamed IN LISTS ARG_RENAMED)
      list(TRANSFORM links REPLACE "^${renamed}$" "${renamed}${copy_suffix}")
    endforeach()
    set_property(TARGET ${copy} PROPERTY ${property} "${links}")
  endforeach()
  target_compile_options(${copy} PRIVATE ${KVQ_OTHER_PYTHONS_OPTIMISATION})
endfunction()

if(KVQ_BUILD_PYTHON AND TARGET kvq_test_hooks)
  foreach(version IN LISTS KVQ_OTHER_PYTHON_VERSIONS)
    kvq_find_python(${version})
    if(NOT KVQ_PYTHON_${version})
      continue()
    endif()
    execute_process(
      COMMAND "${KVQ_PYTHON_${version}}" -c
              "import sysconfig; print(sysconfig.get_paths()['include']); print(sysconfig.get_config_var('EXT_SUFFIX'))"
      OUTPUT_VARIABLE answer OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      message(STATUS "Python ${version}: ${KVQ_PYTHON_${version}} does not run; not built for")
      continue()
    endif()
    string(REPLACE "\n" ";" answer "${answer}")
    list(GET answer 0 include)
    list(GET answer 1 suffix)
    set(python kvq_python_headers_${version})
    add_library(${python} INTERFACE)
    target_include_directories(${python} SYSTEM INTERFACE "${include}")
    set(copy_suffix _python_${version})
    set(renamed kvq_pybind kvq_pyshared)
    kvq_copy_for_python(kvq_pybind kvq_pybind${copy_suffix} STATIC ${python})
    # Its dozen sources parse the same headers: in one batch they parse them once (2 CPU s).
    set_target_properties(kvq_pybind${copy_suffix} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    kvq_copy_for_python(kvq_pyshared kvq_pyshared${copy_suffix} OBJECT ${python} RENAMED ${renamed})
    kvq_copy_for_python(kvq_sdk kvq_sdk${copy_suffix} MODULE ${python} RENAMED ${renamed})
    kvq_copy_for_python(kvq_test_hooks kvq_test_hooks${copy_suffix} MODULE ${python} RENAMED ${renamed})
    # As the package installs them: the extension inside the package's folder, whose
    # Python files scripts/other_pythons links beside it.
    set(place ${CMAKE_BINARY_DIR}/pythons/${version})
    set_target_properties(kvq_sdk${copy_suffix} PROPERTIES OUTPUT_NAME kvq_sdk PREFIX "" SUFFIX "${suffix}"
                                                            LIBRARY_OUTPUT_DIRECTORY ${place}/kvq_sdk)
    set_target_properties(kvq_test_hooks${copy_suffix} PROPERTIES OUTPUT_NAME kvq_test_hooks PREFIX "" SUFFIX
                                                                  "${suffix}" LIBRARY_OUTPUT_DIRECTORY ${place}/hooks)
    add_custom_target(kvq_python_${version} DEPENDS kvq_sdk${copy_suffix} kvq_test_hooks${copy_suffix})
    message(STATUS "Python ${version}: ${KVQ_PYTHON_${version}}, extension in ${place}")
  endforeach()
endif()
