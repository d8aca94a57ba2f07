# Units of src/detection: sources of the core library, and their tests.
list(APPEND CORE_SOURCES
  src/detection/digest_cache.cc
  src/detection/early_hashing.cc
  src/detection/file_digest.cc
  src/detection/group_building.cc
  src/detection/grouping.cc
  src/detection/hashing.cc
  src/detection/names.cc
  src/detection/ranking.cc
)
list(APPEND TEST_SOURCES
  src/detection/digest_cache_test.cc
  src/detection/early_hashing_test.cc
  src/detection/file_digest_test.cc
  src/detection/grouping_test.cc
  src/detection/hashing_test.cc
  src/detection/names_test.cc
  src/detection/partitions_test.cc
  src/detection/ranking_test.cc
)
