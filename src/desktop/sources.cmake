# Units of src/desktop: sources of the core library, and their tests.
list(APPEND CORE_SOURCES
  src/desktop/child_process.cc
  src/desktop/platform.cc
)
list(APPEND TEST_SOURCES
  src/desktop/child_process_test.cc
)
