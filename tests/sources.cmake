# Shared test support, the HTTP tests that start the real binary, and the benchmarks.
list(APPEND TEST_SOURCES
  tests/http/desktop_routes_test.cc
  tests/http/preview_routes_test.cc
  tests/http/scans_test.cc
  tests/http/server_test.cc
  tests/support/as_nobody.cc
  tests/support/fake_programs.cc
  tests/support/http_client.cc
  tests/support/scan_fixture.cc
  tests/support/server_process.cc
  tests/support/temp_tree.cc
)
list(APPEND BENCH_SOURCES
  bench/preview_bench.cc
  bench/names_bench.cc
  bench/scan_store_bench.cc
  bench/whole_scan_bench.cc
)
