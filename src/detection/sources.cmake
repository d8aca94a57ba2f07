# Units of src/detection: sources of the core library, and their tests.
list(APPEND CORE_SOURCES
  src/detection/hashing.cc
)
list(APPEND TEST_SOURCES
  src/detection/hashing_test.cc
)
