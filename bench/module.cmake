# The floor one PyQuarnMOProvider call is measured against (bench/module_call.py): a bare C-API
# function that parses the same argument and returns None, in the same process.
if(QUARN_BENCHMARKS AND QUARN_PYTHON_MODULES)
  quarn_add_python_module(bench_module_bare OUTPUT_NAME quarnbenchbare SOURCES ${CMAKE_CURRENT_LIST_DIR}/module_bare.cpp)
endif()
