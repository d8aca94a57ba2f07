# Units of src/foundation: sources of the core library, and their tests.
list(APPEND CORE_SOURCES
  src/foundation/errors.cc
)
list(APPEND TEST_SOURCES
  src/foundation/errors_test.cc
)
