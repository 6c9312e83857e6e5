# The kernel status texts shown by examples/steps/11-status-texts.sh.
add_executable(quarn-status-texts ${CMAKE_SOURCE_DIR}/ulkstatus/demo/StatusTextsDemo.cpp)
target_link_libraries(quarn-status-texts PRIVATE quarn-ulkstatus)
