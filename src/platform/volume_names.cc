#include "platform/volume_names.h"

#include <dirent.h>

#include <optional>
#include <string_view>
#include <unordered_set>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "platform/system_api.h"

namespace quillmere {
namespace {
// A folder with more names than this is probed only where the two spellings share an inode.
constexpr std::size_t LISTING_LIMIT = 20000;

std::string probe_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool has_ascii_letter(std::string_view name) {
  for (const char c : name) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  }
  return false;
}

// The name as UTF-16; nullopt for a name that is not valid UTF-8: it is passed over, since its
// other spelling could not be written byte for byte.
std::optional<icu::UnicodeString> probe_text(std::string_view name) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(name);
  if (probe_utf8(text) != name) return std::nullopt;
  return text;
}

// The name with every letter in the other case, one code point for one; empty when no
// character of it has another case.
std::string other_case(std::string_view name) {
  const auto decoded = probe_text(name);
  if (!decoded) return {};
  const icu::UnicodeString& text = *decoded;
  icu::UnicodeString other;
  for (int32_t k = 0; k < text.length();) {
    const UChar32 c = text.char32At(k);
    k += U16_LENGTH(c);
    const UChar32 upper = u_toupper(c);
    other.append(upper != c ? upper : u_tolower(c));
  }
  return other == text ? std::string() : probe_utf8(other);
}

// The name in the other Unicode form (NFD for a name in NFC, NFC otherwise); empty when both
// forms are spelled alike.
std::string other_form(std::string_view name) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return {};
  const auto decoded = probe_text(name);
  if (!decoded) return {};
  const icu::UnicodeString& text = *decoded;
  const icu::UnicodeString composed = nfc->normalize(text, status);
  const icu::UnicodeString decomposed = nfd->normalize(text, status);
  if (U_FAILURE(status)) return {};
  const icu::UnicodeString& other = composed == text ? decomposed : composed;
  return other == text ? std::string() : probe_utf8(other);
}

struct ProbeListing {
  std::unordered_set<std::string> names;
  bool complete = true;
};

std::optional<ProbeListing> list_probe_names(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  ProbeListing listing;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (listing.names.size() == LISTING_LIMIT) {
      listing.complete = false;
      break;
    }
    listing.names.emplace(name);
  }
  ::closedir(dir);
  return listing;
}

std::optional<struct stat> probe_status(const std::string& folder, const std::string& name) {
  struct stat status {};
  if (::lstat((folder == "/" ? "/" + name : folder + "/" + name).c_str(), &status) != 0) {
    return std::nullopt;
  }
  return status;
}

// Whether looking up `other` in the folder finds the listed entry `name`. A file system that
// keeps one inode per entry shows it by the inode; one that numbers each spelling anew
// (exFAT through FUSE) shows it by finding `other` although the listing does not hold it.
bool finds_as_one(const std::string& folder, const ProbeListing& listing, const std::string& name,
                  const std::string& other) {
  const auto listed = probe_status(folder, name);
  const auto found = probe_status(folder, other);
  if (!listed || !found) return false;
  if (listed->st_dev == found->st_dev && listed->st_ino == found->st_ino) return true;
  return listing.complete && !listing.names.contains(other);
}

// One probe per question, with the first name of the listing that can answer it.
struct Probe {
  std::optional<bool> folds_case;
  std::optional<bool> folds_unicode_form;
};

Probe probe_folder(const std::string& folder) {
  Probe probe;
  const auto listing = list_probe_names(folder);
  if (!listing) return probe;
  std::string case_name;
  std::string case_other;
  for (const std::string& name : listing->names) {
    if (!probe.folds_unicode_form) {
      const std::string other = other_form(name);
      if (!other.empty()) probe.folds_unicode_form = finds_as_one(folder, *listing, name, other);
    }
    // A name with an ASCII letter is preferred: every folding volume folds those.
    if (case_name.empty() || (!has_ascii_letter(case_name) && has_ascii_letter(name))) {
      std::string other = other_case(name);
      if (!other.empty()) {
        case_name = name;
        case_other = std::move(other);
      }
    }
    if (probe.folds_unicode_form && has_ascii_letter(case_name)) break;
  }
  if (!case_name.empty()) probe.folds_case = finds_as_one(folder, *listing, case_name, case_other);
  return probe;
}

std::string probe_parent(const std::string& folder) {
  const std::size_t slash = folder.rfind('/');
  if (slash == std::string::npos || folder == "/") return {};
  return slash == 0 ? "/" : folder.substr(0, slash);
}

// Probes the folder, then the folders above it on the same volume, until each question has an
// answer; a question without one is answered "exact". With `form_needs_case`, a volume found
// to match letter case exactly matches Unicode forms exactly too, without a probe.
NameMatching probe_volume(const std::string& folder, NameMatching known, bool case_known,
                          bool form_known, bool form_needs_case) {
  struct stat first {};
  if (::stat(folder.c_str(), &first) != 0) return known;
  const auto answered = [&] {
    return case_known && (form_known || (form_needs_case && !known.folds_case));
  };
  for (std::string current = folder; !current.empty() && !answered();
       current = probe_parent(current)) {
    struct stat status {};
    if (::stat(current.c_str(), &status) != 0 || status.st_dev != first.st_dev) break;
    const Probe probe = probe_folder(current);
    if (!case_known && probe.folds_case) {
      known.folds_case = *probe.folds_case;
      case_known = true;
    }
    if (!form_known && probe.folds_unicode_form) {
      known.folds_unicode_form = *probe.folds_unicode_form;
      form_known = true;
    }
  }
  return known;
}
}  // namespace

#if QUILLMERE_DARWIN
// The system answers for letter case; APFS and HFS+ always take both Unicode forms for one name,
// case-sensitive or not.
NameMatching name_matching_in(const std::string& folder) {
  NameMatching matching;
  const long case_sensitive = ::pathconf(folder.c_str(), _PC_CASE_SENSITIVE);
  const bool case_known = case_sensitive >= 0;
  matching.folds_case = case_sensitive == 0;
  struct statfs volume {};
  bool form_known = false;
  if (::statfs(folder.c_str(), &volume) == 0) {
    const std::string_view type = volume.f_fstypename;
    matching.folds_unicode_form = type == "apfs" || type == "hfs";
    form_known = true;
  }
  return probe_volume(folder, matching, case_known, form_known, false);
}
#else
// Linux volumes say nothing of it, so each is probed. Of those that fold letter case (exFAT,
// FAT, casefolded ext4), some also fold Unicode forms; none folds forms alone.
NameMatching name_matching_in(const std::string& folder) {
  return probe_volume(folder, NameMatching{}, false, false, true);
}
#endif
}  // namespace quillmere
