# Units of src/web: sources of the core library, and their tests.
list(APPEND CORE_SOURCES
  src/web/report_reader.cc
  src/web/scan_jobs.cc
  src/web/scan_request.cc
  src/web/scan_store.cc
)
list(APPEND TEST_SOURCES
  src/web/report_reader_test.cc
  src/web/scan_jobs_test.cc
  src/web/scan_request_test.cc
  src/web/scan_store_test.cc
)
