#include "review/space_overview.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "foundation/paths.h"

namespace quillmere {
const std::vector<FileType> FILE_TYPES = {
    {"Images", "images",
     "jpg jpeg png gif bmp webp heic heif tif tiff svg ico psd raw cr2 cr3 nef arw dng orf rw2 "
     "avif"},
    {"Videos", "videos", "mp4 m4v mov avi mkv webm wmv flv mpg mpeg 3gp mts m2ts"},
    {"Audio", "audio", "mp3 m4a aac wav flac ogg oga opus aif aiff wma alac mid midi"},
    {"Documents", "documents",
     "pdf doc docx xls xlsx ppt pptx odt ods odp rtf txt md csv tsv pages numbers key epub json "
     "xml html htm"},
    {"Archives", "archives", "zip tar gz tgz bz2 xz 7z rar dmg iso pkg zst"},
    {"Other", "other", ""},
};

namespace {
const std::map<std::string, const FileType*, std::less<>>& type_of_extension() {
  static const auto table = [] {
    std::map<std::string, const FileType*, std::less<>> table;
    for (const FileType& type : FILE_TYPES) {
      std::string_view list = type.extensions;
      while (!list.empty()) {
        const std::size_t blank = list.find(' ');
        table.emplace(std::string(list.substr(0, blank)), &type);
        list.remove_prefix(blank == std::string_view::npos ? list.size() : blank + 1);
      }
    }
    return table;
  }();
  return table;
}

// Lower case as the pages make it: ASCII letters, and the Kelvin sign, the one other character
// whose lower case is an ASCII letter ("k").
std::string lower_extension(std::string_view extension) {
  std::string lower;
  for (std::size_t i = 0; i < extension.size(); ++i) {
    if (extension.substr(i, 3) == "\xE2\x84\xAA") {
      lower += 'k';
      i += 2;
      continue;
    }
    const char c = extension[i];
    lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return lower;
}

std::string_view parent_text(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return path.substr(0, slash == std::string_view::npos ? 0 : slash);
}

bool is_inside(std::string_view path, std::string_view folder) {
  return path == folder ||
         (path.starts_with(folder) && (folder.ends_with('/') || path[folder.size()] == '/'));
}

// Gathers each duplicate into its folder and every folder above it up to the scanned folder
// that holds it; a folder that says no more than one of its sub-folders gives way to it.
class FolderTally {
 public:
  explicit FolderTally(const std::vector<std::string>& roots) : roots_(roots) {}

  void add(const SpaceGroup& group, const GroupSpace& space) {
    ++group_count_;
    for (const RecordedFile& record : group.duplicates) {
      const double bytes = duplicate_share(record, space);
      const auto root = std::find_if(roots_.begin(), roots_.end(), [&](const std::string& r) {
        return is_inside(record.path, r);
      });
      std::optional<std::string> child;
      for (std::string folder(parent_text(record.path));; folder = parent_text(folder)) {
        Entry& entry = folders_[folder];
        if (!child) entry.holds_files = true;
        else entry.children.insert(*child);
        entry.bytes += bytes;
        if (entry.last_group != group_count_) {
          entry.last_group = group_count_;
          ++entry.groups;
        }
        // Outside every scanned folder only the file's own folder counts.
        if (root == roots_.end() || folder == *root || folder.empty()) break;
        child = folder;
      }
    }
  }

  std::vector<FolderSpace> top(std::size_t limit) const {
    std::vector<FolderSpace> useful;
    for (const auto& [path, entry] : folders_) {
      if (path.empty()) continue;
      // A folder that only gathers what lies below it is listed when it says more than any
      // one of its sub-folders and is not a scanned folder (that would be everything).
      const bool is_root = std::find(roots_.begin(), roots_.end(), path) != roots_.end();
      if (!entry.holds_files && (is_root || says_no_more_than_a_child(entry))) continue;
      useful.push_back({path, entry.bytes, entry.groups});
    }
    std::sort(useful.begin(), useful.end(), [](const FolderSpace& a, const FolderSpace& b) {
      if (a.bytes != b.bytes) return a.bytes > b.bytes;
      if (a.groups != b.groups) return a.groups > b.groups;
      return a.folder < b.folder;
    });
    if (useful.size() > limit) useful.resize(limit);
    return useful;
  }

 private:
  struct Entry {
    double bytes = 0;
    std::int64_t groups = 0;
    std::int64_t last_group = 0;
    std::set<std::string> children;
    bool holds_files = false;
  };

  // One duplicate's share of what its group gives back, in proportion to its size.
  static double duplicate_share(const RecordedFile& record, const GroupSpace& space) {
    const auto size = static_cast<double>(record.size_bytes);
    if (space.duplicate_bytes <= 0) return size;
    return size * static_cast<double>(space.reclaimable_bytes) /
           static_cast<double>(space.duplicate_bytes);
  }

  bool says_no_more_than_a_child(const Entry& entry) const {
    return std::any_of(entry.children.begin(), entry.children.end(), [&](const std::string& path) {
      const Entry& child = folders_.at(path);
      return child.bytes == entry.bytes && child.groups == entry.groups;
    });
  }

  const std::vector<std::string>& roots_;
  std::unordered_map<std::string, Entry> folders_;
  std::int64_t group_count_ = 0;
};
}  // namespace

const FileType& file_type_of_path(std::string_view path) {
  // The text after the last "/", or the whole text when that is empty, as the pages name files.
  std::string_view name = path.substr(path.rfind('/') + 1);
  if (name.empty()) name = path;
  const std::string suffix = path_suffix(name);
  if (suffix.empty()) return FILE_TYPES.back();
  const auto& table = type_of_extension();
  const auto type = table.find(lower_extension(std::string_view(suffix).substr(1)));
  return type == table.end() ? FILE_TYPES.back() : *type->second;
}

SpaceOverview space_overview(const std::vector<SpaceGroup>& groups, const SpaceAccount& account,
                             const std::vector<std::string>& scan_folders) {
  SpaceOverview overview;
  overview.reclaimable_bytes = account.reclaimable_bytes;
  overview.duplicate_bytes = account.duplicate_bytes;
  overview.groups = static_cast<std::int64_t>(groups.size());
  std::vector<TypeSpace> types;
  for (const FileType& type : FILE_TYPES) types.push_back({type.label, 0, 0});
  FolderTally folders(scan_folders);
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const FileType& type = file_type_of_path(groups[i].actual.path);
    TypeSpace& total = types[static_cast<std::size_t>(&type - FILE_TYPES.data())];
    total.bytes += account.groups[i].reclaimable_bytes;
    ++total.groups;
    folders.add(groups[i], account.groups[i]);
  }
  for (const TypeSpace& type : types) {
    if (type.bytes > 0) overview.by_type.push_back(type);
  }
  std::stable_sort(overview.by_type.begin(), overview.by_type.end(),
                   [](const TypeSpace& a, const TypeSpace& b) { return a.bytes > b.bytes; });
  overview.by_folder = folders.top(TOP_FOLDER_COUNT);
  return overview;
}
}  // namespace quillmere
