# Units of src/web: sources of the core library, and their tests.
list(APPEND CORE_SOURCES
  src/web/template_renderer.cc
)
list(APPEND TEST_SOURCES
  src/web/template_renderer_test.cc
)
