/*
 * Builds a FileRecord from file status calls and the name's text. Both public collectors end in
 * the same file_record; they differ in where the lookup starts and in whether converted time texts
 * are shared between calls. The suffix helpers feed the record's extension, and FileTimeTexts is a
 * small cache that saves repeated local-time conversions.
 */
#include "scanning/file_metadata.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "detection/names.h"
#include "foundation/clock.h"
#include "foundation/errors.h"
#include "foundation/paths.h"
#include "platform/file_status.h"

namespace quillmere {
namespace {
std::string lower_case(std::string_view text) {
  // Plain ASCII is lowered byte by byte without ICU; one byte of 0x80 or above sends the whole
  // text through Unicode mapping.
  bool ascii = std::all_of(text.begin(), text.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    std::string lower(text);
    for (char& c : lower) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
  }
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  std::string lower;
  // The root locale keeps the result independent of the user's language; Turkish rules, for
  // instance, would turn "I" into a dotless "ı".
  unicode.toLower(icu::Locale::getRoot()).toUTF8String(lower);
  return lower;
}
}  // namespace

// The reference points into the table, and a later call for another second in the same slot
// overwrites it, so copy the text before the next call.
const std::string& FileTimeTexts::text(std::int64_t seconds) {
  constexpr int INDEX_BITS = 8;
  // 256 slots; the shift by 56 below leaves an index from 0 to 255, so it needs no range check,
  // even for negative seconds.
  if (recent_.empty()) recent_.resize(1 << INDEX_BITS);
  // Fibonacci hashing: the top bits of the product spread neighbouring seconds apart.
  Converted& slot = recent_[static_cast<std::uint64_t>(seconds) * 0x9e3779b97f4a7c15ULL >>
                            (64 - INDEX_BITS)];
  // A fresh slot already holds second 0, so the empty text is what shows that second 0 was not
  // converted yet.
  if (slot.seconds != seconds || slot.text.empty()) {
    slot.seconds = seconds;
    slot.text = isoformat(local_time_at(seconds));
  }
  return slot.text;
}

std::string lower_suffix(std::string_view name) {
  std::string suffix = path_suffix(name);
  // substr(1) throws on an empty text, so a name without a suffix must leave here.
  if (suffix.empty()) return suffix;
  return lower_case(std::string_view(suffix).substr(1));
}

std::string record_extension(std::string_view name) {
  std::string extension = lower_suffix(name);
  return extension.empty() ? NO_EXTENSION : extension;
}

namespace {
FileRecord file_record(int folder_fd, const char* relative_path, const std::string& path,
                       std::string_view name, FileTimeTexts& times) {
  struct stat itself;
  if (::fstatat(folder_fd, relative_path, &itself, AT_SYMLINK_NOFOLLOW) != 0) {
    throw_os_error(errno, path);
  }
  // For anything but a link both examinations would describe the same file, and both would fail
  // alike; only a link (put in a file's place after its folder was listed) is followed as well.
  struct stat target = itself;
  // A dangling or looping link passes the first examination and fails this one, so it throws
  // instead of giving a record of the link itself.
  if (S_ISLNK(itself.st_mode) && ::fstatat(folder_fd, relative_path, &target, 0) != 0) {
    throw_os_error(errno, path);
  }

  FileRecord record;
  record.path = path;
  record.name = name;
  record.normalized_name = normalize_name(name);
  record.extension = record_extension(name);
  record.size_bytes = static_cast<std::int64_t>(target.st_size);
  record.created_at = times.text(changed_time(target).tv_sec);
  record.modified_at = times.text(modified_time(target).tv_sec);
  record.accessed_at = times.text(accessed_time(target).tv_sec);
  record.inode = static_cast<std::uint64_t>(target.st_ino);
  record.is_symlink = S_ISLNK(itself.st_mode);
  // The texts above carry whole seconds; this value keeps the fraction, so two writes within one
  // second can still differ.
  record.modified_ns = nanoseconds_of(modified_time(target));
  record.device = static_cast<std::uint64_t>(target.st_dev);
  record.changed_ns = nanoseconds_of(changed_time(target));
  return record;
}
}  // namespace

FileRecord collect_file_metadata(const std::string& path) {
  FileTimeTexts times;
  return file_record(AT_FDCWD, path.c_str(), path, path_name(path), times);
}

FileRecord collect_file_metadata_at(int folder_fd, const char* name, const std::string& path,
                                    FileTimeTexts& times) {
  // The record's name is cut from `path`, because `name` may itself be a whole path when
  // `folder_fd` is AT_FDCWD. Without a slash rfind gives npos, and npos + 1 is 0, which keeps the
  // whole text.
  return file_record(folder_fd, name, path, std::string_view(path).substr(path.rfind('/') + 1),
                     times);
}
}  // namespace quillmere
