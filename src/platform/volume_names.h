// How a volume matches the names of a folder's entries. Most Linux volumes match names byte for
// byte; APFS and HFS+ (by default), exFAT and FAT take "Library" and "library" for one entry,
// and APFS and HFS+ also take a name written in NFC and in NFD for one. Whoever compares paths
// for safety asks here, so that two spellings of one folder are never taken for two folders.
#pragma once
#include <string>

namespace quillmere {
struct NameMatching {
  bool folds_case = false;          // letter case does not tell two names apart
  bool folds_unicode_form = false;  // NFC and NFD spellings of a name are one name
  bool operator==(const NameMatching&) const = default;
};

// How the volume that holds the existing folder `folder` matches the names inside it. Where the
// system has no direct answer, the folder (or a folder above it on the same volume) is probed:
// one of its names is looked up in another letter case or Unicode form. A folder that cannot be
// examined, or holds no name to probe with, is taken to match names exactly. Never throws;
// thread-safe.
NameMatching name_matching_in(const std::string& folder);
}  // namespace quillmere
