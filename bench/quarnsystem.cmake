# Pages of a profile's objects from the object-policy cache against a directory walk.
if(TARGET quarn-norvexutil)
  quarn_add_benchmark(bench_quarnsystem_policy_pages
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/quarnsystem_policy_pages.cpp
    LIBS quarn-norvexutil quarn-policyrecords norvex quarnsim mosk)
  if(TARGET bench_quarnsystem_policy_pages)
    target_include_directories(bench_quarnsystem_policy_pages PRIVATE ${CMAKE_SOURCE_DIR}/quarnsystem/tests)
    target_link_options(bench_quarnsystem_policy_pages PRIVATE "LINKER:--no-as-needed")
  endif()
endif()
