// The files a report names, for the file preview and the Finder reveal.
#include "reports/report_reader.h"

#include "foundation/file_cache.h"
#include "foundation/large_json.h"

namespace quillmere {
namespace {
// A few scans are open in the browser at a time.
FileCache<ListedPaths> listed_paths_cache(4);

// While the report is read, only the members that name files are built: "groups" and
// "cleanup_candidates" at the top, a group's "actual" and "duplicates", a candidate's
// "record", and the "path" of each record. Depth counts the containers around a member.
bool names_a_file(std::size_t depth, const std::vector<std::string>& keys) {
  const std::string& key = keys[depth];
  switch (depth) {
    case 1: return key == "groups" || key == "cleanup_candidates";
    case 3: return keys[1] == "groups" ? key == "actual" || key == "duplicates" : key == "record";
    case 4:
    case 5: return key == "path";
    default: return true;
  }
}
}  // namespace

ListedPaths listed_paths_of(const Json& report) {
  const ContentCheck check("the Quillmere report");
  auto group_paths = std::make_shared<std::vector<std::string>>();
  auto cleanup_paths = std::make_shared<std::vector<std::string>>();
  if (const Json* groups = check.optional_array(report, "groups")) {
    for (const Json& group : *groups) {
      if (!group.is_object()) check.unexpected("a group is not an object");
      const Json* actual = ContentCheck::member(group, "actual");
      if (!actual || !actual->is_object()) check.unexpected("a group has no actual file");
      group_paths->push_back(check.text(*actual, "path"));
      if (const Json* duplicates = check.optional_array(group, "duplicates")) {
        for (const Json& duplicate : *duplicates) {
          if (!duplicate.is_object()) check.unexpected("a duplicate is not an object");
          group_paths->push_back(check.text(duplicate, "path"));
        }
      }
    }
  }
  if (const Json* candidates = check.optional_array(report, "cleanup_candidates")) {
    for (const Json& candidate : *candidates) {
      if (!candidate.is_object()) check.unexpected("a cleanup candidate is not an object");
      const Json* record = ContentCheck::member(candidate, "record");
      if (!record || record->is_null()) continue;  // a candidate without a file names none
      if (!record->is_object()) check.unexpected("a cleanup candidate's record");
      const Json* path = ContentCheck::member(*record, "path");
      if (!path || path->is_null()) continue;
      if (!path->is_string()) check.unexpected("a cleanup candidate's path");
      const std::string& text = path->get_ref<const std::string&>();
      if (!text.empty()) cleanup_paths->push_back(text);
    }
  }
  return {std::move(group_paths), std::move(cleanup_paths)};
}

ListedPaths load_listed_paths(const std::string& review_folder) {
  const auto read = [](const std::string& text) {
    return listed_paths_of(parse_report(text, names_a_file));
  };
  return read_cached(listed_paths_cache, existing_report_path(review_folder), read);
}

void clear_listed_paths_cache() { listed_paths_cache.clear(); }
}  // namespace quillmere
