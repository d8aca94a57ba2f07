# Units of src/reports: sources of the core library, and their tests.
list(APPEND CORE_SOURCES
  src/reports/html_report.cc
  src/reports/report_files.cc
  src/reports/review_folder.cc
)
list(APPEND TEST_SOURCES
  src/reports/html_report_test.cc
  src/reports/report_files_test.cc
  src/reports/review_folder_test.cc
)
