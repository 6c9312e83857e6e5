# Plug-in and host-daemon calls of one AddDisks on a large simulated host.
if(TARGET quarn-ulkprovider)
  quarn_add_benchmark(bench_ulkprovider_adddisks
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ulkprovider_adddisks.cpp
    LIBS quarn-ulkprovider mosk quarnsim)
  if(TARGET bench_ulkprovider_adddisks)
    target_include_directories(bench_ulkprovider_adddisks PRIVATE ${CMAKE_SOURCE_DIR}/mosk/tests)
    target_link_options(bench_ulkprovider_adddisks PRIVATE "LINKER:--no-as-needed")
  endif()
endif()

# The node decommission's entry updates and cluster-wide search.
if(TARGET quarn-ulkprovider)
  quarn_add_benchmark(bench_ulkprovider_decom
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ulkprovider_decom.cpp
    LIBS quarn-ulkprovider mosk quarnsim)
  if(TARGET bench_ulkprovider_decom)
    target_include_directories(bench_ulkprovider_decom PRIVATE ${CMAKE_SOURCE_DIR}/mosk/tests
                               ${CMAKE_SOURCE_DIR}/provider/tests)
    target_link_options(bench_ulkprovider_decom PRIVATE "LINKER:--no-as-needed")
  endif()
endif()
