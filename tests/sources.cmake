# Shared test support, the HTTP tests that start the real binary, and the benchmarks.
list(APPEND TEST_SOURCES
)
list(APPEND BENCH_SOURCES
)
