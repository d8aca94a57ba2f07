// The promises a vault move, restore or purge keeps however it ends (an answer, an error, a
// fault, a crash), checked on disk against what was there before the run:
// - each file the run may touch is at exactly one of its original path or a vault path, with its
//   bytes unchanged, or was deleted by a purge that recorded it;
// - every vault file is named in the restore map or the action log, so none is unrecoverable,
//   and each file that changed place is recorded in one of them;
// - nothing that stood at a destination was overwritten, and nothing else outside the review
//   folder changed;
// - the approval state and the restore map parse;
// - a success answer tells the truth, each of its files with its action-log line, and a failure
//   is a clear error answer.
#pragma once
#include <sys/stat.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/json_writer.h"
#include "support/http_client.h"

namespace quillmere {
struct FileState {
  std::string content;
  struct timespec modified {};
  bool operator==(const FileState& other) const;
};
// Regular files under `folder` (none when it is missing), by absolute path.
std::map<std::string, FileState> file_states_under(const std::string& folder);

// A file the run may move, restore or delete, as it was before the run.
struct TrackedFile {
  std::string original_path;
  std::string content;
  std::string vault_path;  // where it lies before the run; "" when at its original path
};

struct VaultRunBefore {
  std::string review_folder;
  std::vector<std::string> user_folders;  // everything the user owns in the test
  std::vector<TrackedFile> tracked;
  std::map<std::string, FileState> untouchable;  // all other files there, and those in the vault
  std::size_t log_lines = 0;                      // of the action log before the run
};

enum class VaultOperation { move, restore, purge };

// Takes the picture before a run; `tracked` must name the files the run may touch.
VaultRunBefore capture_before(const std::string& review_folder,
                              const std::vector<std::string>& user_folders,
                              std::vector<TrackedFile> tracked);

// The files a restore or purge may touch: the "moved" entries of the map on disk.
std::vector<TrackedFile> files_in_vault_by_map(const std::string& review_folder);

// Every broken promise after the run, one sentence each; empty when all hold. `answer` is the
// run's HTTP answer, or nullopt when the server died before answering.
std::vector<std::string> vault_invariant_violations(const VaultRunBefore& before,
                                                    VaultOperation operation,
                                                    const std::optional<HttpAnswer>& answer);

// The promises of a scan: no user file changed; a success names report files that exist, the
// JSON ones, the approval state and the restore map parsing; a failure is a clear error answer,
// and leaves no review folder whose report reads but whose approval state or map does not.
// Review folders are looked for beside `user_folder`, in the server's home.
std::vector<std::string> scan_invariant_violations(
    const std::map<std::string, FileState>& user_files_before, const std::string& user_folder,
    const HttpAnswer& answer);

// A failure answer of the JSON API: 4xx or 5xx with a JSON `error` (and `message` for a 500).
bool is_clear_error_answer(const HttpAnswer& answer);
}  // namespace quillmere
