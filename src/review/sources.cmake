# Units of src/review: sources of the core library, and their tests.
list(APPEND CORE_SOURCES
  src/review/scan_paths.cc
)
list(APPEND TEST_SOURCES
  src/review/scan_paths_test.cc
)
