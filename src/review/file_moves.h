// Moving one file into place without ever replacing what stands there: the vault move and the
// restore put every file down through here. Within one volume a move is a rename that the
// kernel refuses when the destination is taken, so even an entry that appears between a check
// and the move is never overwritten. Across volumes the file is copied into a newly created
// file, flushed to disk and checked before the source is deleted; a failure at any step removes
// the copy and leaves the source untouched.
#pragma once
#include <string>

namespace quillmere {
// Moves the file at `from` to `to`, which must not exist; `to`'s folder must exist. The rename
// never replaces anything (platform/exclusive_rename.h). One that fails with EXDEV (another
// volume) falls back to copying the regular file's content and what describes it
// (platform/file_copy.h), flushing the copy and its folder to disk, checking its size, and only
// then deleting `from`. Throws FileSystemError naming the paths: EEXIST when `to` is taken; any
// failure of the copy path after the copy was removed again.
void move_file_no_replace(const std::string& from, const std::string& to);

// Test seam: while non-zero, the rename fails with this errno without trying (EXDEV
// sends every move down the copy path on one volume). Not for use outside tests.
void set_rename_failure_for_testing(int error_number);
}  // namespace quillmere
