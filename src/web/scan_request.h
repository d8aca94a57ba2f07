// What a scan is asked to do, read from the JSON body of the two scan routes.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json_writer.h"

namespace quillmere {
struct ScanRequest {
  std::vector<std::string> folders;   // empty: the default scan folders
  std::vector<std::string> excludes;
  bool include_hidden = false;
  std::optional<std::string> output_root;  // none: the review folder goes into the home folder
};

// `folders`, `excludes` and `include_hidden` of a request body (a JSON object), each optional:
// items that are blank once trimmed are dropped, the others are used as sent with a leading "~"
// expanded; include_hidden counts by truthiness, so the text "false" means true. Throws
// ValidationError naming the member when `folders` or `excludes` is not an array of texts, or
// when an item names an unknown user's home folder.
ScanRequest scan_request_from_body(const Json& body);

// The same, plus `output_root`: trimmed, none when empty or absent, else "~" expanded. Throws
// ValidationError when `output_root` is not a text.
ScanRequest background_scan_request_from_body(const Json& body);

// false, null, 0, "", [] and {} are false; every other value is true.
bool is_truthy(const Json& value);
// `text` without white space at either end (the Unicode white space, not only ASCII).
std::string_view trim_white_space(std::string_view text);
}  // namespace quillmere
