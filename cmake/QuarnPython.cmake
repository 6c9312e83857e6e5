# quarn_add_python_module(<target> OUTPUT_NAME <module name> SOURCES <files...> LIBS <targets...>)
# An extension module for /usr/bin/python3, placed in the build tree's python/ folder.
function(quarn_add_python_module target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "SOURCES;LIBS" ${ARGN})
  Python3_add_library(${target} MODULE WITH_SOABI ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${ARG_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${QUARN_PYTHON_DIR}
    BUILD_RPATH ${CMAKE_BINARY_DIR}/lib)
  add_dependencies(quarn_python_modules ${target})
endfunction()

# quarn_add_pytest(<name> <test folder>)
# Runs one folder of pytest tests with /usr/bin/python3 against the built modules.
# pytest exits 5 when it collected nothing; CTest counts that as a failure like any non-zero code.
function(quarn_add_pytest name dir)
  if(NOT QUARN_PYTHON_MODULES)
    return()
  endif()
  add_test(NAME ${name}
    COMMAND ${Python3_EXECUTABLE} -m pytest -q -p no:cacheprovider -c ${CMAKE_SOURCE_DIR}/pytest.ini ${dir}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(${name} PROPERTIES
    LABELS python
    ENVIRONMENT "PYTHONPATH=${QUARN_PYTHON_DIR};QUARN_BUILD_DIR=${CMAKE_BINARY_DIR};PYTHONDONTWRITEBYTECODE=1")
endfunction()

if(NOT TARGET quarn_python_modules)
  add_custom_target(quarn_python_modules)
endif()
