/*
 * Maps a file name to a media type by looking its suffix up in a fixed table. The name is first
 * reduced to its suffix, the suffix is put in lower case, and the table's entry is returned, or a
 * general binary type when there is none. The table is built once and only read afterwards, so
 * calls share it without a lock. File contents are not looked at.
 */
#include "web/media_types.h"

#include <algorithm>
#include <cctype>
#include <map>
#include "foundation/paths.h"

namespace quillmere {
namespace {
// Keys are written in lower case with their leading dot, the form media_type_for searches for. A
// key such as ".PDF" would never be found, and of two entries with the same key the map keeps just
// one, without an error.
const std::map<std::string, std::string, std::less<>>& media_types() {
  // Being a local static, the map is filled on the first call, once even when several threads
  // arrive together, and the returned reference stays valid between calls.
  static const std::map<std::string, std::string, std::less<>> types = {
      // Pages, scripts, data
      {".html", "text/html"}, {".htm", "text/html"}, {".css", "text/css"},
      {".js", "text/javascript"}, {".mjs", "text/javascript"}, {".json", "application/json"},
      {".map", "application/json"}, {".xml", "text/xml"}, {".txt", "text/plain"},
      {".log", "text/plain"}, {".csv", "text/csv"}, {".tsv", "text/tab-separated-values"},
      {".md", "text/markdown"}, {".markdown", "text/markdown"}, {".yaml", "application/yaml"},
      {".yml", "application/yaml"}, {".py", "text/x-python"}, {".sh", "application/x-sh"},
      {".rtf", "application/rtf"}, {".ics", "text/calendar"}, {".vcf", "text/vcard"},
      {".webmanifest", "application/manifest+json"}, {".wasm", "application/wasm"},
      // Images
      {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"},
      {".gif", "image/gif"}, {".webp", "image/webp"}, {".svg", "image/svg+xml"},
      {".bmp", "image/bmp"}, {".tif", "image/tiff"}, {".tiff", "image/tiff"},
      {".ico", "image/vnd.microsoft.icon"}, {".heic", "image/heic"}, {".heif", "image/heif"},
      {".avif", "image/avif"},
      // Documents and archives
      {".pdf", "application/pdf"}, {".zip", "application/zip"}, {".gz", "application/gzip"},
      {".tar", "application/x-tar"}, {".7z", "application/x-7z-compressed"},
      {".rar", "application/vnd.rar"}, {".dmg", "application/x-apple-diskimage"},
      {".doc", "application/msword"},
      {".docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {".xls", "application/vnd.ms-excel"},
      {".xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {".ppt", "application/vnd.ms-powerpoint"},
      {".pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {".pages", "application/vnd.apple.pages"}, {".numbers", "application/vnd.apple.numbers"},
      {".key", "application/vnd.apple.keynote"}, {".epub", "application/epub+zip"},
      // Audio
      {".mp3", "audio/mpeg"}, {".m4a", "audio/mp4"}, {".wav", "audio/wav"},
      {".aac", "audio/aac"}, {".flac", "audio/flac"}, {".ogg", "audio/ogg"},
      {".oga", "audio/ogg"}, {".opus", "audio/opus"}, {".aif", "audio/aiff"},
      {".aiff", "audio/aiff"}, {".mid", "audio/midi"}, {".midi", "audio/midi"},
      // Video (".m4v" as "video/mp4": browsers play it under that type)
      {".mp4", "video/mp4"}, {".m4v", "video/mp4"}, {".mov", "video/quicktime"},
      {".webm", "video/webm"}, {".mkv", "video/x-matroska"}, {".avi", "video/x-msvideo"},
      {".mpeg", "video/mpeg"}, {".mpg", "video/mpeg"}, {".3gp", "video/3gpp"},
      {".ogv", "video/ogg"},
      // Fonts
      {".woff", "font/woff"}, {".woff2", "font/woff2"}, {".ttf", "font/ttf"},
      {".otf", "font/otf"},
  };
  return types;
}
}  // namespace

std::string media_type_for(std::string_view file_name) {
  std::string suffix = path_suffix(path_name(file_name));
  // std::tolower is undefined for negative values other than EOF, and a byte of a non-ASCII suffix
  // is negative where char is signed, hence the unsigned char parameter. For example, ".JPG"
  // becomes ".jpg" and then finds "image/jpeg".
  std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto it = media_types().find(suffix);
  return it == media_types().end() ? "application/octet-stream" : it->second;
}
}  // namespace quillmere
