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

# The extended configuration read beside a cached basic read on a large host.
if(TARGET quarn-ulkprovider)
  quarn_add_benchmark(bench_ulkprovider_getconfig
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ulkprovider_getconfig.cpp
    LIBS quarn-ulkprovider mosk quarnsim)
  if(TARGET bench_ulkprovider_getconfig)
    target_include_directories(bench_ulkprovider_getconfig PRIVATE ${CMAKE_SOURCE_DIR}/mosk/tests)
    target_link_options(bench_ulkprovider_getconfig PRIVATE "LINKER:--no-as-needed")
  endif()
endif()
