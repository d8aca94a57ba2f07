// The registry of review folders: a small file in the program's data folder that lists every
// review folder a scan of this program created, wherever it lies, so that a later process can
// find any scan by its id (its vault above all) however many scans followed. Only ever added
// to; a folder that is gone later stays listed and is passed over by its readers.
//
// The file, REVIEW_REGISTRY_FILE, is JSON in the file format:
//   {"review_folders": [{"scan_id": "2024-05-01_10-20-30", "review_folder": "/Users/me/..."}]}
// in the order the folders were registered. It is replaced whole (atomic_file.h); writers in
// any process take the advisory lock of REGISTRY_LOCK_FILE beside it first, so two scans that
// register at once both stay listed.
#pragma once
#include <string>
#include <vector>

namespace quillmere {
inline constexpr const char* REVIEW_REGISTRY_FILE = "review_folders.json";
inline constexpr const char* REGISTRY_LOCK_FILE = "review_folders.lock";

struct RegisteredReviewFolder {
  std::string scan_id;
  std::string review_folder;
};

// The registry file inside the data folder `data_folder`; touches nothing on disk.
std::string review_registry_path(const std::string& data_folder);

// Adds `folder` to the registry at `registry_file` unless that review folder is listed already,
// creating the registry's folder with its parents when missing. A registry that cannot be read
// as one is set aside beside it (its name + ".unreadable", made unique) and a new one begun, so
// that no scan is kept from registering. Throws FileSystemError; the registry is then as before.
void register_review_folder(const std::string& registry_file,
                            const RegisteredReviewFolder& folder);

// Every registered folder, in registration order; empty when there is no registry or it cannot
// be read. Entries that are not of the form above are passed over.
std::vector<RegisteredReviewFolder> registered_review_folders(const std::string& registry_file);
}  // namespace quillmere
