# Changes of the host's own disk entries through the directory; one callback beside an empty one.
if(TARGET quarn-ulkprovider)
  quarn_add_benchmark(bench_ulkprovider_directory
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ulkprovider_directory.cpp
    LIBS quarn-ulkprovider mosk quarnsim)
  if(TARGET bench_ulkprovider_directory)
    target_include_directories(bench_ulkprovider_directory PRIVATE ${CMAKE_SOURCE_DIR}/diskmanager/tests
      ${CMAKE_SOURCE_DIR}/provider/tests)
    target_link_options(bench_ulkprovider_directory PRIVATE "LINKER:--no-as-needed")
  endif()
endif()
