# The core-services thread pool against a plain thread-and-queue pool.
quarn_add_benchmark(bench_halvek_pool SOURCES ${CMAKE_CURRENT_LIST_DIR}/halvek_pool.cpp LIBS halvek)
