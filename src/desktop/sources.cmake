# Units of src/desktop: sources of the core library, and their tests.
list(APPEND CORE_SOURCES
  src/desktop/child_process.cc
  src/desktop/desktop_system.cc
  src/desktop/finder_reveal.cc
  src/desktop/folder_picker.cc
  src/desktop/platform.cc
  src/desktop/privacy_settings.cc
)
list(APPEND TEST_SOURCES
  src/desktop/child_process_test.cc
  src/desktop/finder_reveal_test.cc
)
