/*
 * Decides whether a path is, or lies under, one fixed folder, comparing each name by the rules of
 * the volume where that name is looked up. Construction does most of the disk work: it walks the
 * folder's components, asks each volume on the way how it matches names, and stores every name
 * with its folded key. The comparisons by text then run a candidate path against those stored
 * components; only the check by identity goes back to the disk. Folding passes through UTF-16 and
 * ICU, while ASCII names take a shorter way because normalization leaves them unchanged.
 */
#include "foundation/folder_match.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_map>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include "foundation/paths.h"

namespace quillmere {
namespace {
bool is_ascii_name(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

void lower_ascii_name(std::string& text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

// The UTF-16 text of a name; nullopt for a name that is not valid UTF-8, which no folding
// volume can hold and which is then compared byte for byte.
std::optional<icu::UnicodeString> utf16_of(std::string_view name) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  // With no buffer this call only measures: ICU sets the length and reports
  // U_BUFFER_OVERFLOW_ERROR, which is the expected result here, so other failures alone reject the
  // name. The status is reset afterwards because ICU functions do nothing when handed a failing
  // one.
  u_strFromUTF8(nullptr, 0, &length, name.data(), static_cast<int32_t>(name.size()), &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
  status = U_ZERO_ERROR;
  icu::UnicodeString text;
  UChar* buffer = text.getBuffer(length);
  u_strFromUTF8(buffer, length, &length, name.data(), static_cast<int32_t>(name.size()), &status);
  // getBuffer() leaves the string locked until releaseBuffer(), so this runs after a failed
  // conversion too, with length 0.
  text.releaseBuffer(U_SUCCESS(status) ? length : 0);
  if (U_FAILURE(status)) return std::nullopt;
  return text;
}

// Whether `name` folds to `key`, a name folded as `matching` folds it. ASCII names, the most
// common, are compared without building the folded text.
bool folds_to_key(std::string_view name, std::string_view key, NameMatching matching) {
  if (!matching.folds_case && !matching.folds_unicode_form) return false;
  // Folding an ASCII name keeps its length, so two ASCII names of one size can be compared in
  // place. The key is already lower-case and only `name` is lowered.
  if (matching.folds_case && name.size() == key.size() && is_ascii_name(name) &&
      is_ascii_name(key)) {
    return std::equal(name.begin(), name.end(), key.begin(), [](char n, char k) {
      if (n >= 'A' && n <= 'Z') n = static_cast<char>(n - 'A' + 'a');
      return n == k;
    });
  }
  return folded_name(name, matching) == key;
}
}  // namespace

std::string folded_name(std::string_view name, NameMatching matching) {
  std::string folded(name);
  if (!matching.folds_case && !matching.folds_unicode_form) return folded;
  if (is_ascii_name(name)) {
    if (matching.folds_case) lower_ascii_name(folded);
    return folded;
  }
  auto text = utf16_of(name);
  if (!text) return folded;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return folded;
  // Decomposing first lets case folding work on base letters: U+00C9 becomes E and U+0301, then e
  // and U+0301, the same key as U+00E9 gives. The second pass below keeps the key in NFD after
  // folding has replaced code points.
  if (matching.folds_unicode_form) *text = nfd->normalize(*text, status);
  if (matching.folds_case) {
    // Simple folding, one code point for one, as the volumes' own case tables fold.
    icu::UnicodeString case_folded;
    for (int32_t k = 0; k < text->length();) {
      const UChar32 c = text->char32At(k);
      k += U16_LENGTH(c);
      case_folded.append(u_foldCase(c, U_FOLD_CASE_DEFAULT));
    }
    *text = std::move(case_folded);
    if (matching.folds_unicode_form) *text = nfd->normalize(*text, status);
  }
  if (U_FAILURE(status)) return std::string(name);
  folded.clear();
  text->toUTF8String(folded);
  return folded;
}

FolderMatch::FolderMatch(std::string resolved_folder) : folder_(std::move(resolved_folder)) {
  std::unordered_map<dev_t, NameMatching> by_volume;
  std::string looked_up_in = "/";
  NameMatching matching;  // of the deepest existing folder on the way
  bool exists = true;
  // A name follows the rule of the folder that holds it: for "/data/x", "data" is looked up in "/"
  // and "x" in "/data". Once a folder is missing, `exists` stays false and the remaining names
  // inherit the last known rule.
  for_each_component(folder_, [&](std::string_view name) {
    struct stat status {};
    exists = exists && ::stat(looked_up_in.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    if (exists) {
      auto [it, added] = by_volume.try_emplace(status.st_dev);
      if (added) it->second = name_matching_in(looked_up_in);
      matching = it->second;
    }
    folds_any_ = folds_any_ || matching.folds_case || matching.folds_unicode_form;
    components_.push_back({std::string(name), folded_name(name, matching), matching});
    looked_up_in = join_path(looked_up_in, name);
  });
  id_ = path_identity(folder_);
}

FolderMatch::Relation FolderMatch::relation_of(std::string_view resolved) const {
  if (resolved.empty() || resolved.front() != '/') return Relation::outside;
  std::size_t index = 0;
  bool outside = false;
  for_each_component(resolved, [&](std::string_view name) {
    // The walk is not cut short, so `outside` makes the remaining calls do nothing. `index` still
    // counts names beyond the stored ones: against "/a/b", the path "/a/b/c" ends at 3 and is
    // inside, while "/a" ends at 1 and is outside.
    if (outside || index++ >= components_.size()) return;
    const Component& component = components_[index - 1];
    outside = name != component.name && !folds_to_key(name, component.key, component.matching);
  });
  if (outside || index < components_.size()) return Relation::outside;
  return index == components_.size() ? Relation::same : Relation::inside;
}

bool FolderMatch::contains(std::string_view resolved) const {
  if (is_inside_resolved(resolved, folder_)) return true;
  return folds_any_ && relation_of(resolved) != Relation::outside;
}

bool FolderMatch::is(std::string_view resolved) const {
  if (resolved == folder_) return true;
  return folds_any_ && relation_of(resolved) == Relation::same;
}

bool FolderMatch::holds(std::string_view resolved) const {
  if (contains(resolved)) return true;
  // An empty optional equals another empty one, so a folder without an id must stop here. The
  // leading slash lets the climb below end at "/".
  if (!id_ || resolved.empty() || resolved.front() != '/') return false;
  for (std::string folder(resolved);; folder = path_parent(folder)) {
    if (path_identity(folder) == id_) return true;
    if (folder == "/") return false;
  }
}
}  // namespace quillmere
