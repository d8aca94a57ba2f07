# Units of src/reports: sources of the core library, and their tests.
list(APPEND CORE_SOURCES
  src/reports/held_report.cc
  src/reports/html_report.cc
  src/reports/report_files.cc
  src/reports/report_index.cc
  src/reports/report_layout.cc
  src/reports/report_paths.cc
  src/reports/report_reader.cc
  src/reports/review_folder.cc
  src/reports/review_registry.cc
)
list(APPEND TEST_SOURCES
  src/reports/held_report_test.cc
  src/reports/html_report_test.cc
  src/reports/report_files_test.cc
  src/reports/report_index_test.cc
  src/reports/report_layout_test.cc
  src/reports/report_reader_test.cc
  src/reports/review_folder_test.cc
  src/reports/review_registry_test.cc
)
