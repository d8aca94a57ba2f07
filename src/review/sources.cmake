# Units of src/review: sources of the core library, and their tests.
list(APPEND CORE_SOURCES
  src/review/action_log.cc
  src/review/action_progress.cc
  src/review/approvals.cc
  src/review/file_moves.cc
  src/review/record_checks.cc
  src/review/member_states.cc
  src/review/restore_map.cc
  src/review/review_files.cc
  src/review/review_lock.cc
  src/review/scan_paths.cc
  src/review/scan_times.cc
  src/review/space_accounting.cc
  src/review/space_overview.cc
  src/review/vault_checkpoints.cc
  src/review/vault_move.cc
  src/review/vault_purge.cc
  src/review/vault_recovery.cc
  src/review/vault_restore.cc
  src/review/vault_run.cc
)
list(APPEND TEST_SOURCES
  src/review/action_log_test.cc
  src/review/approvals_test.cc
  src/review/file_moves_test.cc
  src/review/member_states_test.cc
  src/review/restore_map_test.cc
  src/review/review_lock_test.cc
  src/review/scan_paths_test.cc
  src/review/scan_times_test.cc
  src/review/space_overview_test.cc
  src/review/vault_checkpoints_test.cc
  src/review/vault_move_test.cc
  src/review/vault_purge_test.cc
  src/review/vault_recovery_test.cc
  src/review/vault_restore_test.cc
)
