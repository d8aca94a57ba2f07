# Units of src/web: sources of the core library, and their tests.
list(APPEND CORE_SOURCES
  src/web/api_jobs.cc
  src/web/api_review.cc
  src/web/api_scans.cc
  src/web/http_server.cc
  src/web/media_types.cc
  src/web/pages.cc
  src/web/report_reader.cc
  src/web/request_body.cc
  src/web/request_guard.cc
  src/web/responses.cc
  src/web/router.cc
  src/web/scan_jobs.cc
  src/web/scan_request.cc
  src/web/scan_store.cc
  src/web/static_files.cc
  src/web/template_renderer.cc
)
list(APPEND TEST_SOURCES
  src/web/api_scans_test.cc
  src/web/http_server_test.cc
  src/web/pages_test.cc
  src/web/report_reader_test.cc
  src/web/request_body_test.cc
  src/web/request_guard_test.cc
  src/web/router_test.cc
  src/web/scan_jobs_test.cc
  src/web/scan_request_test.cc
  src/web/scan_store_test.cc
  src/web/static_files_test.cc
  src/web/template_renderer_test.cc
)
