# Shared test support, the HTTP tests that start the real binary, and the benchmarks.
list(APPEND TEST_SOURCES
  tests/support/temp_tree.cc
)
list(APPEND BENCH_SOURCES
  bench/names_bench.cc
)
