# The floor that QuarnPerfQuery's queries are measured against (bench/perfquery.py runs it):
# a plain C loop over the SQLite C library, without Python.
if(QUARN_BENCHMARKS)
  find_package(SQLite3 REQUIRED)
  add_executable(bench_perfquery_c_loop ${CMAKE_CURRENT_LIST_DIR}/perfquery_c_loop.c)
  target_link_libraries(bench_perfquery_c_loop PRIVATE SQLite::SQLite3)
endif()

# The floor ExecNormalQuery is measured against in the same process: a C extension that steps
# every row and builds the same Python result.
if(QUARN_BENCHMARKS AND QUARN_PYTHON_MODULES)
  quarn_add_python_module(bench_perfquery_floor OUTPUT_NAME quarnbenchperfqueryfloor
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/perfquery_floor.c LIBS SQLite::SQLite3)
endif()
