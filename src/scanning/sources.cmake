# Units of src/scanning: sources of the core library, and their tests.
list(APPEND CORE_SOURCES
  src/scanning/cleanup_candidates.cc
  src/scanning/file_metadata.cc
  src/scanning/folder_walk.cc
  src/scanning/safety_rules.cc
  src/scanning/scan_logs.cc
  src/scanning/scan_run.cc
)
list(APPEND TEST_SOURCES
  src/scanning/file_metadata_test.cc
  src/scanning/folder_walk_test.cc
  src/scanning/safety_rules_test.cc
  src/scanning/scan_logs_test.cc
  src/scanning/scan_run_test.cc
)
