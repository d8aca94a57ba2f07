# Units of src/review: sources of the core library, and their tests.
list(APPEND CORE_SOURCES
  src/review/file_moves.cc
)
list(APPEND TEST_SOURCES
  src/review/file_moves_test.cc
)
