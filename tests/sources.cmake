# Shared test support, the HTTP, fault and crash tests that start the real binary, the tests on
# real volumes of other kinds, and the benchmarks.
list(APPEND TEST_SOURCES
  tests/faults/crash_test.cc
  tests/faults/fault_injection_test.cc
  tests/http/concurrency_test.cc
  tests/http/desktop_routes_test.cc
  tests/http/hostile_clients_test.cc
  tests/http/preview_routes_test.cc
  tests/http/review_actions_test.cc
  tests/http/scans_test.cc
  tests/http/server_test.cc
  tests/http/storage_test.cc
  tests/http/vault_actions_test.cc
  tests/support/as_nobody.cc
  tests/support/fake_programs.cc
  tests/support/file_contents.cc
  tests/support/http_client.cc
  tests/support/loop_volume.cc
  tests/support/report_texts.cc
  tests/support/review_fixture.cc
  tests/support/scan_fixture.cc
  tests/support/server_process.cc
  tests/support/strace_session.cc
  tests/support/temp_tree.cc
  tests/support/tmpfs_mount.cc
  tests/support/vault_fixture.cc
  tests/support/vault_invariants.cc
  tests/support/vault_server_fixture.cc
  tests/volumes/cross_volume_move_test.cc
  tests/volumes/exfat_home_test.cc
  tests/volumes/name_matching_test.cc
)
list(APPEND BENCH_SOURCES
  bench/approvals_bench.cc
  bench/bench_tree.cc
  bench/grouping_bench.cc
  bench/hashing_bench.cc
  bench/names_bench.cc
  bench/preview_bench.cc
  bench/reports_bench.cc
  bench/scan_store_bench.cc
  bench/storage_bench.cc
  bench/vault_bench.cc
  bench/whole_scan_bench.cc
  bench/scan_once.cc
  bench/walk_bench.cc
)
