# The host capacity tracker: one disk's change applied as a difference against recomputing the
# totals over every disk, and a restore of a large host.
if(TARGET quarn-ulkprovider)
  quarn_add_benchmark(bench_capacity_tracker
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/capacity_tracker.cpp
    LIBS quarn-ulkprovider mosk quarnsim)
  if(TARGET bench_capacity_tracker)
    target_include_directories(bench_capacity_tracker PRIVATE
      ${CMAKE_SOURCE_DIR}/provider/tests ${CMAKE_SOURCE_DIR}/provider/directory/tests)
    # The provider library brings the Python bridge, which expects the interpreter in the process.
    target_link_options(bench_capacity_tracker PRIVATE "LINKER:--no-as-needed")
  endif()
endif()
