# Units of src/reports: sources of the core library, and their tests.
list(APPEND CORE_SOURCES
  src/reports/review_folder.cc
)
list(APPEND TEST_SOURCES
)
