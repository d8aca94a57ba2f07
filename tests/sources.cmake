# Shared test support, the HTTP tests that start the real binary, and the benchmarks.
list(APPEND TEST_SOURCES
  tests/support/fake_programs.cc
  tests/support/scan_fixture.cc
  tests/http/desktop_routes_test.cc
  tests/http/preview_routes_test.cc
  tests/support/temp_tree.cc
)
list(APPEND BENCH_SOURCES
  bench/names_bench.cc
)
