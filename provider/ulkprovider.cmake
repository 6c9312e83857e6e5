# The storage-system provider: sources directly in provider/, one library, tests in provider/tests/.
add_library(quarn-ulkprovider SHARED
  ${CMAKE_CURRENT_SOURCE_DIR}/DecomFault.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DecomInProgressFlag.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DiskDecommission.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DiskGroupOperations.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/DiskRemoval.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/HostConfigInfoCache.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/MoskNotificationQueue.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/NorvexContext.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/NorvexDecomStateEntry.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/NorvexEntryUpdate.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/QuarnSystemUlkProvider.cpp
)
target_include_directories(quarn-ulkprovider PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(quarn-ulkprovider PUBLIC quarn-disk-manager quarn-provider-services quarn-ulkstatus ulkctl
                      quarn-norvexutil norvex
                      pynarwen quarn-mosk-types ostra-types brask halvek garvo)

file(GLOB QUARN_ULKPROVIDER_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*Test.cpp)
if(QUARN_ULKPROVIDER_TESTS)
  quarn_add_gtest(quarn_ulkprovider_tests SOURCES ${QUARN_ULKPROVIDER_TESTS} LIBS quarn-ulkprovider mosk quarnsim)
  target_include_directories(quarn_ulkprovider_tests PRIVATE ${CMAKE_SOURCE_DIR}/mosk/tests)
  # The host-daemon connection loads the Python bridge, which expects the interpreter in the process.
  target_link_options(quarn_ulkprovider_tests PRIVATE "LINKER:--no-as-needed")
endif()
