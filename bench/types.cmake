# Type library: registration at load, and a stub call through the in-process adapter.
quarn_add_benchmark(bench_types_load
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/types/LoadBench.cpp
  LIBS brask ${CMAKE_DL_LIBS})
if(TARGET bench_types_load)
  add_dependencies(bench_types_load quarnmgmt-types)
  target_compile_definitions(bench_types_load PRIVATE TYPES_LIBRARY="$<TARGET_FILE:quarnmgmt-types>")
endif()

quarn_add_benchmark(bench_types_stub_call
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/types/StubCallBench.cpp
  LIBS trisk-fixture)
