# The resynchronisation summary against a bare walk over the same configuration trees.
if(TARGET quarn-ulkprovider)
  quarn_add_benchmark(bench_resync_summary
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/resync_summary.cpp
    LIBS quarn-ulkprovider quarnsim)
  if(TARGET bench_resync_summary)
    target_include_directories(bench_resync_summary PRIVATE ${CMAKE_SOURCE_DIR}/provider/objects/tests
                               ${CMAKE_SOURCE_DIR}/provider/tests)
    target_link_options(bench_resync_summary PRIVATE "LINKER:--no-as-needed")
  endif()
endif()
