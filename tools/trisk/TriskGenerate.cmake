# Runs the trisk compiler over definition files at build time.
#
# trisk_generate(<sources-var>
#   NAME <library name>                the generated headers are included as "<NAME>/<path>.h"
#   BASE_DIR <dir>                     definition paths are taken relative to it
#   UNITS <file.trisk...>              in registration order
#   VERSIONS <symbol> [VERSIONS_HEADER <header>]
#   [PUBLISH])                         later libraries may then name this library's types
#
# Every unit may name the types of the other units, of earlier published libraries,
# and of the runtime. The generated files land in ${TRISK_GENERATED_DIR}.

set(TRISK_COMPILER ${CMAKE_CURRENT_LIST_DIR}/trisk.py)
file(GLOB TRISK_COMPILER_FILES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/trisk.py ${CMAKE_CURRENT_LIST_DIR}/trisk/*.py)
set(TRISK_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

function(trisk_include_name out file base name)
  file(RELATIVE_PATH rel ${base} ${file})
  string(REGEX REPLACE "\\.trisk$" ".h" rel ${rel})
  set(${out} ${name}/${rel} PARENT_SCOPE)
endfunction()

function(trisk_generate sources_var)
  cmake_parse_arguments(ARG "PUBLISH" "NAME;BASE_DIR;VERSIONS;VERSIONS_HEADER" "UNITS" ${ARGN})
  get_property(published GLOBAL PROPERTY TRISK_PUBLISHED_IMPORTS)
  get_property(published_files GLOBAL PROPERTY TRISK_PUBLISHED_FILES)
  set(own_imports)
  foreach(unit IN LISTS ARG_UNITS)
    trisk_include_name(inc ${unit} ${ARG_BASE_DIR} ${ARG_NAME})
    list(APPEND own_imports "${unit}=${inc}")
  endforeach()
  set(import_args)
  foreach(spec IN LISTS published own_imports)
    list(APPEND import_args --import ${spec})
  endforeach()
  set(version_args --versions ${ARG_VERSIONS})
  if(ARG_VERSIONS_HEADER)
    list(APPEND version_args --versions-header ${ARG_VERSIONS_HEADER})
  endif()
  set(sources)
  foreach(unit IN LISTS ARG_UNITS)
    trisk_include_name(inc ${unit} ${ARG_BASE_DIR} ${ARG_NAME})
    string(REGEX REPLACE "\\.h$" ".cpp" src ${inc})
    set(header_out ${TRISK_GENERATED_DIR}/${inc})
    set(source_out ${TRISK_GENERATED_DIR}/${src})
    add_custom_command(
      OUTPUT ${header_out} ${source_out}
      COMMAND ${Python3_EXECUTABLE} ${TRISK_COMPILER} unit --source ${unit} --header-out ${header_out}
              --source-out ${source_out} --include ${inc} ${version_args} ${import_args}
      DEPENDS ${TRISK_COMPILER_FILES} ${unit} ${ARG_UNITS} ${published_files}
      COMMENT "trisk ${inc}"
      VERBATIM)
    list(APPEND sources ${header_out} ${source_out})
  endforeach()
  set(registration ${TRISK_GENERATED_DIR}/${ARG_NAME}/TriskRegistration.cpp)
  add_custom_command(
    OUTPUT ${registration}
    COMMAND ${Python3_EXECUTABLE} ${TRISK_COMPILER} registration --out ${registration} ${ARG_UNITS}
    DEPENDS ${TRISK_COMPILER_FILES} ${ARG_UNITS}
    COMMENT "trisk ${ARG_NAME} registration"
    VERBATIM)
  list(APPEND sources ${registration})
  if(ARG_PUBLISH)
    set_property(GLOBAL APPEND PROPERTY TRISK_PUBLISHED_IMPORTS ${own_imports})
    set_property(GLOBAL APPEND PROPERTY TRISK_PUBLISHED_FILES ${ARG_UNITS})
  endif()
  set(${sources_var} ${sources} PARENT_SCOPE)
endfunction()
