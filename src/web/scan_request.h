// Reading what a scan is asked to do (ScanRequest, scanning/scan_run.h) from the JSON body of
// the two scan routes.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "foundation/json_writer.h"
#include "scanning/scan_run.h"

namespace quillmere {
// `folders`, `excludes` and `include_hidden` of a request body (a JSON object), each optional:
// items that are blank once trimmed are dropped, the others are used as sent with a leading "~"
// expanded; include_hidden counts by truthiness, so the text "false" means true. Throws
// ValidationError naming the member when `folders` or `excludes` is not an array of texts, or
// when an item names an unknown user's home folder.
ScanRequest scan_request_from_body(const Json& body);

// The same, plus `output_root`: trimmed, none when empty or absent, else "~" expanded. Throws
// ValidationError when `output_root` is not a text.
ScanRequest background_scan_request_from_body(const Json& body);

// What a folder typed on the scan page would give a scan: `path` expanded ("~") and resolved,
// and the problem in words when it cannot be scanned.
struct FolderCheck {
  std::string path;
  std::optional<std::string> problem;  // "This folder does not exist." ...; nullopt when fine
};

// The check of the member `path` of a request body, used as sent (untrimmed). Throws
// ValidationError when the member is absent, not a text or blank.
FolderCheck check_folder_from_body(const Json& body);

// false, null, 0, "", [] and {} are false; every other value is true.
bool is_truthy(const Json& value);
}  // namespace quillmere
