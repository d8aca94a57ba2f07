# Units of src/web: sources of the core library, and their tests.
list(APPEND CORE_SOURCES
  src/web/api_desktop.cc
  src/web/api_preview.cc
  src/web/file_preview.cc
  src/web/url_query.cc
)
list(APPEND TEST_SOURCES
  src/web/file_preview_test.cc
  src/web/url_query_test.cc
)
