# The core services on the virtual clock, shown by examples/steps/10-foundation.sh.
add_executable(foundation_demo ${CMAKE_CURRENT_LIST_DIR}/foundation_demo.cpp)
target_link_libraries(foundation_demo PRIVATE halvek quarnsim)
