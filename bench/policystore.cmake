# The policy store with 1,000 policies on each back-end: add, list, look up, hash.
quarn_add_benchmark(bench_policystore SOURCES ${CMAKE_CURRENT_LIST_DIR}/policystore_store.cpp
  LIBS brimo garvo quarnsim)
