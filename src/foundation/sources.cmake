# Units of src/foundation: sources of the core library, and their tests.
list(APPEND CORE_SOURCES
  src/foundation/csv_writer.cc
  src/foundation/errors.cc
  src/foundation/json_writer.cc
  src/foundation/records.cc
)
list(APPEND TEST_SOURCES
  src/foundation/csv_writer_test.cc
  src/foundation/errors_test.cc
  src/foundation/json_writer_test.cc
  src/foundation/records_test.cc
)
