# The host capacity tracker on the directory stand-in, shown by examples/steps/35-host-capacity.sh.
add_executable(quarn-host-capacity-demo ${CMAKE_CURRENT_LIST_DIR}/host_capacity_demo.cpp)
target_link_libraries(quarn-host-capacity-demo PRIVATE quarn-ulkprovider mosk quarnsim)
target_include_directories(quarn-host-capacity-demo PRIVATE
  ${CMAKE_SOURCE_DIR}/provider/tests ${CMAKE_SOURCE_DIR}/provider/directory/tests)
# The provider library brings the Python bridge, which expects the interpreter in the process.
target_link_options(quarn-host-capacity-demo PRIVATE "LINKER:--no-as-needed")
