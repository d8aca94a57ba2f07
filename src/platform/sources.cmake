# Units of src/platform: sources of the core library, test support, and their tests.
list(APPEND CORE_SOURCES
  src/platform/child_processes.cc
  src/platform/crypto.cc
  src/platform/durable_files.cc
  src/platform/exclusive_rename.cc
  src/platform/file_copy.cc
  src/platform/file_locks.cc
  src/platform/file_reading.cc
  src/platform/file_status.cc
  src/platform/packages.cc
  src/platform/process_usage.cc
  src/platform/program_files.cc
  src/platform/shared_blocks.cc
  src/platform/sockets.cc
  src/platform/system_calls.cc
  src/platform/thread_names.cc
  src/platform/volume_kinds.cc
  src/platform/volume_names.cc
)
list(APPEND TEST_SOURCES
  src/platform/crypto_test.cc
  src/platform/durable_files_test.cc
  src/platform/exclusive_rename_test.cc
  src/platform/file_copy_test.cc
  src/platform/file_locks_test.cc
  src/platform/file_status_test.cc
  src/platform/test_mounts.cc
)
