/*
 * Turns a requested path into the description of a file that a browser can preview.
 * preview_metadata drives the work: resolve_preview_path picks and checks the file, its suffix and
 * media type give the kind, and the kind decides whether it can be shown inline and whether a
 * snippet is read. write_json then emits the result as one object, while inline_disposition builds
 * its header value from a name alone. No state is kept here between calls, so the scan's paths are
 * loaded anew for each request.
 */
#include "web/file_preview.h"

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include "foundation/errors.h"
#include "foundation/paths.h"
#include "foundation/plain_text.h"
#include "foundation/sizes.h"
#include "review/scan_paths.h"
#include "web/media_types.h"
#include "web/responses.h"
#include "web/url_query.h"

namespace quillmere {
namespace {
// Entries are lower case with their dot, the form preview_kind looks up. A suffix added to a set
// shown inline also needs a media type of the same family, or the browser will not show it.
constexpr std::string_view IMAGE_EXTENSIONS[] = {".png", ".svg", ".jpg", ".bmp",
                                                 ".webp", ".gif", ".jpeg"};
constexpr std::string_view PDF_EXTENSIONS[] = {".pdf"};
constexpr std::string_view VIDEO_EXTENSIONS[] = {".mov", ".webm", ".m4v", ".mp4"};
constexpr std::string_view AUDIO_EXTENSIONS[] = {".m4a", ".wav", ".aac", ".mp3", ".ogg"};
constexpr std::string_view TEXT_EXTENSIONS[] = {".json", ".js",   ".log", ".xml",
                                                ".html", ".md",   ".yaml", ".csv",
                                                ".txt",  ".css",  ".py",  ".yml"};

// The array's length is deduced, so sets of different sizes can be passed. The comparison is
// exact, which is why the caller lowers the extension first.
template <std::size_t N>
bool is_one_of(std::string_view extension, const std::string_view (&set)[N]) {
  return std::find(std::begin(set), std::end(set), extension) != std::end(set);
}

// Changes only A to Z, whatever the locale; the bytes of UTF-8 characters outside ASCII pass
// through untouched.
std::string lower_ascii(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

struct stat status_of(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) throw_os_error(errno, path);
  return status;
}

// RFC 8187 attr-char: the bytes a filename* value carries as they are.
bool is_attr_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}
}  // namespace

// The first match wins, so the order matters. An "image/" media type is never consulted:
// "scan.tiff" stays unsupported, while "clip.mkv", whose suffix is in no set, still becomes a
// video through a type starting with "video/".
std::string preview_kind(std::string_view path, std::string_view media_type) {
  const std::string extension = lower_ascii(path_suffix(path_name(path)));
  if (is_one_of(extension, IMAGE_EXTENSIONS)) return "image";
  if (is_one_of(extension, PDF_EXTENSIONS) || media_type == "application/pdf") return "pdf";
  if (is_one_of(extension, VIDEO_EXTENSIONS) || media_type.starts_with("video/")) return "video";
  if (is_one_of(extension, AUDIO_EXTENSIONS) || media_type.starts_with("audio/")) return "audio";
  if (is_one_of(extension, TEXT_EXTENSIONS) || media_type.starts_with("text/")) return "text";
  return "unsupported";
}

bool can_inline(std::string_view kind) {
  return kind == "video" || kind == "pdf" || kind == "image" || kind == "audio";
}

std::string read_text_snippet(const std::string& path) {
  const auto file = FileStream::open(path);
  std::string bytes(SNIPPET_LIMIT, '\0');
  std::size_t filled = 0;
  // One read may return fewer bytes than asked for, so reading goes on until the buffer is full or
  // a count of 0 marks the end of the file.
  while (filled < bytes.size()) {
    const std::size_t count = file->read(bytes.data() + filled, bytes.size() - filled);
    if (count == 0) break;
    filled += count;
  }
  bytes.resize(filled);
  // U+FFFD takes three bytes in UTF-8, so replacing single bad bytes can make the result longer
  // than SNIPPET_LIMIT.
  return repaired_utf8(bytes, InvalidUtf8::replacement_character);
}

std::string resolve_preview_path(const std::string& review_folder, const std::string& requested) {
  const ScanPaths scan_paths = ScanPaths::load(review_folder, CleanupCandidates::included);
  const std::string resolved = resolve_path(expand_user(requested));
  std::string candidate = resolved;
  if (!path_exists(resolved)) {
    auto vault_copy = scan_paths.vault_replacement(resolved);
    if (!vault_copy) throw NotFoundError("Path does not exist: " + resolved);
    candidate = std::move(*vault_copy);
  }
  // Tests the path finally chosen, so a vault copy has to pass as well.
  if (!scan_paths.allows(candidate)) {
    throw ValidationError("Path is not part of this Quillmere scan or vault.");
  }
  if (!S_ISREG(status_of(candidate).st_mode)) {
    throw ValidationError("Preview is available only for regular files.");
  }
  return candidate;
}

PreviewData preview_metadata(const std::string& review_folder, const std::string& requested) {
  PreviewData preview;
  // Everything below describes the resolved path, not the requested one. The order counts: the
  // media type needs the name, the kind needs the media type, and the last two steps need the
  // kind.
  preview.path = resolve_preview_path(review_folder, requested);
  preview.name = path_name(preview.path);
  preview.size_bytes = static_cast<std::int64_t>(status_of(preview.path).st_size);
  preview.size_label = human_bytes(preview.size_bytes);
  preview.content_type = media_type_for(preview.name);
  preview.kind = preview_kind(preview.path, preview.content_type);
  preview.can_inline = can_inline(preview.kind);
  if (preview.kind == "text") preview.snippet = read_text_snippet(preview.path);
  return preview;
}

void write_json(JsonWriter& writer, const PreviewData& preview) {
  writer.begin_object();
  writer.member("name", preview.name);
  writer.member("path", preview.path);
  writer.member("size_bytes", preview.size_bytes);
  writer.member("size_label", preview.size_label);
  writer.member("content_type", preview.content_type);
  writer.member("kind", preview.kind);
  writer.member("can_inline", preview.can_inline);
  writer.member("snippet", preview.snippet);
  writer.end_object();
}

std::string inline_disposition(std::string_view name) {
  std::string fallback;
  // Both forms of the name are built from the repaired text, so an invalid byte such as FF becomes
  // "_" in the fallback and "%EF%BF%BD" in filename*.
  const std::string text = repaired_utf8(name, InvalidUtf8::replacement_character);
  // Goes by character: a lead byte takes its continuation bytes (10xxxxxx) with it, so E5 86 99
  // gives a single "_".
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // A bare double quote would end the quoted filename early.
    if (c == '"') {
      fallback += '\'';
    } else if (c >= 0x80) {
      while (i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) ++i;
      fallback += '_';  // one character outside ASCII
    } else if (c < 0x20 || c == 0x7F || c == '\\') {
      fallback += '_';  // a line break could end the header; "\" escapes in a quoted text
    } else {
      fallback += static_cast<char>(c);
    }
  }
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string encoded;
  // Goes by byte, unlike the fallback: C3 A9 becomes "%C3%A9".
  for (const unsigned char c : text) {
    if (is_attr_char(c)) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += HEX[c >> 4];
      encoded += HEX[c & 0xF];
    }
  }
  // The language tag between the two apostrophes is optional and left empty.
  return "inline; filename=\"" + fallback + "\"; filename*=UTF-8''" + encoded;
}
}  // namespace quillmere
