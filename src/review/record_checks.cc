/*
 * Compares a file on disk with its JSON report record, cheapest test first: one status query
 * serves the type, size and time tests, and the content is hashed last, if the record holds a
 * digest. The resulting kind of mismatch is put into words separately for duplicates and for a
 * group's Actual. For an Actual, `changed_reason()` has to come before `digest()`, which returns a
 * recorded digest without testing it.
 */
#include "review/record_checks.h"

#include <sys/stat.h>

#include <cstdint>
#include <utility>

#include "detection/file_digest.h"
#include "foundation/errors.h"
#include "foundation/paths.h"
#include "platform/file_status.h"
#include "review/scan_times.h"

namespace quillmere {
namespace {
// A record that is not an object counts as lacking the member, so callers need just one null test.
// The pointer leads into `object` and must not outlive it.
const Json* record_member(const Json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

// A digest that is missing, null or not a text gives "", which callers take as "never hashed".
std::string recorded_digest_of(const Json& record) {
  const Json* digest = record_member(record, "sha256");
  return digest != nullptr && digest->is_string() ? digest->get<std::string>() : std::string();
}

// The recorded size as the report holds it; only a number can equal the file's size.
bool recorded_size_matches(const Json& recorded, off_t size) {
  // `is_number_integer()` is true for unsigned values as well, so they are taken first and the
  // next test meets signed ones alone.
  if (recorded.is_number_unsigned()) {
    return recorded.get<std::uint64_t>() == static_cast<std::uint64_t>(size);
  }
  if (recorded.is_number_integer()) return recorded.get<std::int64_t>() == size;
  // A recorded 1536.0 equals a file of 1536 bytes; 1536.5 equals no size.
  if (recorded.is_number_float()) return recorded.get<double>() == static_cast<double>(size);
  return false;
}

RecordMismatch mismatch_of(RecordMismatch::Kind kind, std::string hashing_error = {}) {
  return {kind, std::move(hashing_error)};
}
}  // namespace

std::optional<RecordMismatch> mismatch_with_record(const std::string& path, const Json& record) {
  using Kind = RecordMismatch::Kind;
  const std::optional<struct stat> info = status_if_present(path);
  if (!info) return mismatch_of(Kind::missing);
  if (!S_ISREG(info->st_mode)) return mismatch_of(Kind::not_regular);

  const Json* size = record_member(record, "size_bytes");
  // Without a size the record cannot be judged, hence an error; a size of the wrong type is a
  // mismatch instead.
  if (size == nullptr) throw Error("The report's record of " + path + " has no size_bytes.");
  if (!recorded_size_matches(*size, info->st_size)) return mismatch_of(Kind::size);
  const Json* modified = record_member(record, "modified_at");
  if (modified == nullptr || !modified->is_string()) {
    throw Error("The report's record of " + path + " has no modified_at text.");
  }
  // A text that does not parse is a mismatch, whereas a missing one has thrown above.
  const std::optional<double> scanned = parse_scan_timestamp(modified->get<std::string>());
  if (!scanned) return mismatch_of(Kind::invalid_time);
  if (!modified_as_scanned(seconds_of(modified_time(*info)), *scanned)) {
    return mismatch_of(Kind::time);
  }

  const std::string recorded_digest = recorded_digest_of(record);
  if (recorded_digest.empty()) return std::nullopt;  // never hashed: size and time must do
  std::string digest;
  try {
    digest = hash_file(path);  // the content may have changed with size and time kept
  } catch (const Error& error) {
    return mismatch_of(Kind::unhashable, error.what());
  }
  if (digest != recorded_digest) return mismatch_of(Kind::digest);
  return std::nullopt;
}

std::optional<std::string> file_differs_from_record(const std::string& path, const Json& record) {
  const std::optional<RecordMismatch> found = mismatch_with_record(path, record);
  if (!found) return std::nullopt;
  switch (found->kind) {
    case RecordMismatch::Kind::missing: return "source file no longer exists";
    case RecordMismatch::Kind::not_regular: return "source is not a regular file";
    case RecordMismatch::Kind::size: return "source size changed after scan";
    case RecordMismatch::Kind::invalid_time: return "scan modified timestamp is invalid";
    case RecordMismatch::Kind::time: return "source modified time changed after scan";
    case RecordMismatch::Kind::unhashable:
      return "could not re-hash source: " + found->hashing_error;
    case RecordMismatch::Kind::digest: return "source hash changed after scan";
  }
  return "source changed after scan";
}

ActualCheck::ActualCheck(const Json& actual) : actual_(actual) {
  const Json* path = record_member(actual, "path");
  if (path != nullptr && path->is_string()) path_ = path->get<std::string>();
}

const std::optional<std::string>& ActualCheck::changed_reason() {
  // The outer optional tells whether the Actual was judged, the inner one holds the reason. An
  // empty `emplace()` below therefore stores "judged, unchanged", and later calls do not hash
  // again. If the judging throws, nothing is stored and the next call tries anew.
  if (changed_reason_) return *changed_reason_;
  const std::optional<RecordMismatch> found = mismatch_with_record(path_, actual_);
  if (!found) {
    changed_reason_.emplace();
  } else if (found->kind == RecordMismatch::Kind::unhashable) {
    changed_reason_.emplace("could not re-hash Actual: " + found->hashing_error);
  } else {
    changed_reason_.emplace("Actual file changed after scan");
  }
  return *changed_reason_;
}

const std::optional<std::string>& ActualCheck::digest() {
  if (digest_) return *digest_;
  const std::string recorded = recorded_digest_of(actual_);
  if (!recorded.empty()) {
    digest_.emplace(recorded);  // the check above read it again and found it equal
    return *digest_;
  }
  try {
    digest_.emplace(hash_file(path_));  // the scan could not read it; it may be readable now
  } catch (const Error&) {
    // Stores the failed attempt too, so a later call returns "unknown" without reading the file
    // again.
    digest_.emplace();  // still unknown: nothing is known to differ from it
  }
  return *digest_;
}
}  // namespace quillmere
