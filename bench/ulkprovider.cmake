# The provider's benchmarks on large simulated hosts: the plug-in and host-daemon calls of one
# AddDisks, the extended configuration read beside a cached basic read, the secure wipe, and the
# setters with an unchanged request beside the plug-in read alone, and the update of a configuration
# read back beside that read.
if(TARGET quarn-ulkprovider)
  foreach(name IN ITEMS adddisks getconfig wipe setters update)
    quarn_add_benchmark(bench_ulkprovider_${name}
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/ulkprovider_${name}.cpp
      LIBS quarn-ulkprovider mosk quarnsim)
    if(TARGET bench_ulkprovider_${name})
      target_include_directories(bench_ulkprovider_${name} PRIVATE ${CMAKE_SOURCE_DIR}/diskmanager/tests)
      target_link_options(bench_ulkprovider_${name} PRIVATE "LINKER:--no-as-needed")
    endif()
  endforeach()
endif()

# The node decommission's entry updates and cluster-wide search.
if(TARGET quarn-ulkprovider)
  quarn_add_benchmark(bench_ulkprovider_decom
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ulkprovider_decom.cpp
    LIBS quarn-ulkprovider mosk quarnsim)
  if(TARGET bench_ulkprovider_decom)
    target_include_directories(bench_ulkprovider_decom PRIVATE ${CMAKE_SOURCE_DIR}/diskmanager/tests
                               ${CMAKE_SOURCE_DIR}/provider/tests)
    target_link_options(bench_ulkprovider_decom PRIVATE "LINKER:--no-as-needed")
  endif()
endif()
