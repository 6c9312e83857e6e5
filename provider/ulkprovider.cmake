# The storage-system provider: one library of the class in provider/ and one folder per concern;
# each folder's tests under its tests/ join one test program.
set(QUARN_ULKPROVIDER_FOLDERS notify directory objects config network decom disks)

file(GLOB QUARN_ULKPROVIDER_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
set(QUARN_ULKPROVIDER_TESTS)
set(QUARN_ULKPROVIDER_INCLUDES ${CMAKE_CURRENT_SOURCE_DIR})
foreach(folder IN LISTS QUARN_ULKPROVIDER_FOLDERS)
  file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  file(GLOB folder_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/tests/*Test.cpp)
  list(APPEND QUARN_ULKPROVIDER_SOURCES ${folder_sources})
  list(APPEND QUARN_ULKPROVIDER_TESTS ${folder_tests})
  list(APPEND QUARN_ULKPROVIDER_INCLUDES ${CMAKE_CURRENT_SOURCE_DIR}/${folder})
endforeach()
file(GLOB root_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*Test.cpp)
list(APPEND QUARN_ULKPROVIDER_TESTS ${root_tests})

add_library(quarn-ulkprovider SHARED ${QUARN_ULKPROVIDER_SOURCES})
target_include_directories(quarn-ulkprovider PUBLIC ${QUARN_ULKPROVIDER_INCLUDES})
target_link_libraries(quarn-ulkprovider PUBLIC quarn-disk-manager quarn-provider-services quarn-ulkstatus ulkctl ulkctlwipe
                      quarn-norvexutil norvex
                      pynarwen quarn-mosk-types ostra-types brask halvek garvo)

quarn_add_gtest(quarn_ulkprovider_tests SOURCES ${QUARN_ULKPROVIDER_TESTS} LIBS quarn-ulkprovider mosk quarnsim)
# The shared fixtures live in provider/tests/.
target_include_directories(quarn_ulkprovider_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/diskmanager/tests)
# The host-daemon connection loads the Python bridge, which expects the interpreter in the process.
target_link_options(quarn_ulkprovider_tests PRIVATE "LINKER:--no-as-needed")
