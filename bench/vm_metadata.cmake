# QueryVmMetadata's all form over many HA_METADATA entries against a bare directory walk.
if(TARGET quarn-norvexutil)
  quarn_add_benchmark(bench_vm_metadata_query
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/vm_metadata_query.cpp
    LIBS quarn-norvexutil norvex quarnsim)
  if(TARGET bench_vm_metadata_query)
    # The Python bridge the unit links expects the interpreter in the process.
    target_link_options(bench_vm_metadata_query PRIVATE "LINKER:--no-as-needed")
  endif()
endif()
