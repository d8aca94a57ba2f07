# Units of src/reports: sources of the core library, and their tests.
list(APPEND CORE_SOURCES
)
list(APPEND TEST_SOURCES
)
