# Units of src/foundation: sources of the core library, and their tests.
list(APPEND CORE_SOURCES
  src/foundation/atomic_file.cc
  src/foundation/byte_scan.cc
  src/foundation/clock.cc
  src/foundation/csv_writer.cc
  src/foundation/errors.cc
  src/foundation/folder_match.cc
  src/foundation/iso_time.cc
  src/foundation/file_cache.cc
  src/foundation/json_writer.cc
  src/foundation/large_json.cc
  src/foundation/line_text.cc
  src/foundation/paths.cc
  src/foundation/records.cc
  src/foundation/settings.cc
  src/foundation/short_text.cc
  src/foundation/sizes.cc
  src/foundation/thread_start.cc
)
list(APPEND TEST_SOURCES
  src/foundation/atomic_file_test.cc
  src/foundation/byte_scan_test.cc
  src/foundation/clock_test.cc
  src/foundation/csv_writer_test.cc
  src/foundation/errors_test.cc
  src/foundation/folder_match_test.cc
  src/foundation/iso_time_test.cc
  src/foundation/json_writer_test.cc
  src/foundation/large_json_test.cc
  src/foundation/line_text_test.cc
  src/foundation/paths_test.cc
  src/foundation/records_test.cc
  src/foundation/settings_test.cc
  src/foundation/short_text_test.cc
  src/foundation/sizes_test.cc
)
