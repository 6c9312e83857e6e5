# The scheduler statistics beside the bare directory reads; a full local object scan beside a
# pass over a few changed objects.
if(TARGET quarn-ulkprovider)
  quarn_add_benchmark(bench_ulkprovider_objects
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ulkprovider_objects.cpp
    LIBS quarn-ulkprovider mosk quarnsim)
  if(TARGET bench_ulkprovider_objects)
    target_include_directories(bench_ulkprovider_objects PRIVATE ${CMAKE_SOURCE_DIR}/diskmanager/tests
      ${CMAKE_SOURCE_DIR}/provider/tests)
    target_link_options(bench_ulkprovider_objects PRIVATE "LINKER:--no-as-needed")
  endif()
endif()
