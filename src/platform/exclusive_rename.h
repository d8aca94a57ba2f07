// Giving a file a new name without ever replacing what stands there: the kernel's no-replace
// rename where the file system has one; else a hard link, which fails whatever stands at the
// new name, and unlinking the old one; else, where hard links do not exist either (exFAT, FAT,
// many network shares), a plain rename made while holding a claim on the new name, after
// checking that nothing stands there.
#pragma once
#include <string>

namespace quillmere {
// Renames `from` to `to` only when nothing at all stands at `to` (a dangling symbolic link
// counts as something). Returns 0, or the errno of the failure (EEXIST when `to` is taken).
// `from` is gone after a success and untouched after a failure. Any step of a crash leaves
// `to` absent or complete. Under the claim, which every caller of this function honours, the
// check and the rename cannot be separated by another such rename; the claim is a file named
// "." + the name of `to` + ".quillmere-claim" beside `to`, locked with flock and removed again.
int rename_no_replace(const std::string& from, const std::string& to);
}  // namespace quillmere
