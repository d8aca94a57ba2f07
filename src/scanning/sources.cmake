# Units of src/scanning: sources of the core library, and their tests.
list(APPEND CORE_SOURCES
  src/scanning/scan_logs.cc
)
list(APPEND TEST_SOURCES
  src/scanning/scan_logs_test.cc
)
