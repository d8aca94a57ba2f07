// Previews of the files that belong to a scan: which file a request names (a duplicate moved to
// the vault is found there), what kind of preview it gets, and a text file's first bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include "foundation/json_writer.h"

namespace quillmere {
// Bytes of a text file that go into its snippet.
inline constexpr std::size_t SNIPPET_LIMIT = 24576;

// "image", "pdf", "video", "audio", "text" or "unsupported", decided from the file name's
// suffix (any letter case) and then its media type; an image suffix decides alone.
std::string preview_kind(std::string_view path, std::string_view media_type);
// True for the kinds the browser shows inline: video, pdf, image and audio.
bool can_inline(std::string_view kind);

// The first SNIPPET_LIMIT bytes of the file as UTF-8, every invalid or cut-off sequence
// replaced by U+FFFD. Throws FileSystemError.
std::string read_text_snippet(const std::string& path);

// The resolved path of the existing regular file that `requested` names for the scan of
// `review_folder`: "~" expanded, then resolved; when it does not exist, its copy in the vault
// (review/scan_paths.h). Throws, in this order: the errors of reading the report and restore
// map; NotFoundError "Path does not exist: <resolved path>"; ValidationError "Path is not part
// of this Quillmere scan or vault."; ValidationError "Preview is available only for regular
// files.".
std::string resolve_preview_path(const std::string& review_folder, const std::string& requested);

struct PreviewData {
  std::string name;  // of the file actually previewed (the vault copy's when the original is gone)
  std::string path;  // resolved
  std::int64_t size_bytes = 0;
  std::string size_label;
  std::string content_type;
  std::string kind;
  bool can_inline = false;
  std::string snippet;  // text files only; otherwise empty
};
// Resolves the file and describes it. Throws resolve_preview_path's errors and FileSystemError.
PreviewData preview_metadata(const std::string& review_folder, const std::string& requested);
// {"name", "path", "size_bytes", "size_label", "content_type", "kind", "can_inline", "snippet"}
void write_json(JsonWriter& writer, const PreviewData& preview);

// Content-Disposition for showing `name` inline: the name with '"' turned into "'" as an ASCII
// fallback in filename (other characters it cannot carry as "_"), and the whole name,
// percent-encoded UTF-8, in filename*.
std::string inline_disposition(std::string_view name);
}  // namespace quillmere
