#include "reports/report_reader.h"

#include <charconv>

#include "foundation/errors.h"
#include "foundation/file_cache.h"
#include "foundation/large_json.h"
#include "reports/report_layout.h"

namespace quillmere {
namespace {
// Reports open in the browser at once, roughly; an index of 100,000 groups takes tens of MB.
FileCache<std::shared_ptr<const ReportIndex>> index_cache(4);

// Keeps, while parsing, only the members the index needs: scan_id and groups at the top; the id,
// classification, confidence and duplicates of a group; the path of a duplicate. The records'
// other members are the bulk of the file and are never built.
bool is_needed(std::size_t depth, const std::vector<std::string>& keys) {
  const std::string& key = keys[depth];
  switch (depth) {
    case 1:
      return key == "scan_id" || key == "groups";
    case 3:
      return keys[1] != "groups" || key == "group_id" || key == "classification" ||
             key == "confidence" || key == "duplicates";
    case 5:
      return keys[1] != "groups" || keys[3] != "duplicates" || key == "path";
    default:
      return true;
  }
}

ReportGroupFacts facts_of(Json& group) {
  if (!group.is_object()) throw ValidationError(INVALID_REPORT_MESSAGE);
  auto id = group.find("group_id");
  if (id == group.end() || !id->is_string()) throw ValidationError(INVALID_REPORT_MESSAGE);
  ReportGroupFacts facts;
  facts.group_id = std::move(id->get_ref<std::string&>());
  facts.classification = group.value("classification", Json());
  facts.confidence = group.value("confidence", Json());
  facts.duplicate_paths = Json::array();
  auto duplicates = group.find("duplicates");
  if (duplicates == group.end()) return facts;
  if (!duplicates->is_array()) throw ValidationError(INVALID_REPORT_MESSAGE);
  for (Json& record : *duplicates) {
    auto path = record.is_object() ? record.find("path") : record.end();
    if (!record.is_object() || path == record.end() || !path->is_string()) {
      throw ValidationError(INVALID_REPORT_MESSAGE);
    }
    facts.duplicate_paths.push_back(std::move(*path));
  }
  return facts;
}

Json integer_json(const LayoutToken& token) {
  const char* end = token.text.data() + token.text.size();
  if (token.text.starts_with("-")) {
    std::int64_t value = 0;
    std::from_chars(token.text.data(), end, value);
    return value;
  }
  std::uint64_t value = 0;
  std::from_chars(token.text.data(), end, value);
  return value;  // unsigned, as the general reader reads a number without a sign
}

// The index of a report in the writer's layout, taken from the text without building the
// report; null when the text is in another layout and needs the general reader.
std::shared_ptr<ReportIndex> index_in_writer_layout(std::string_view text) {
  ReportLayout layout;
  std::vector<GroupTokens> groups;
  if (!report_in_writer_layout(text, layout, &groups) || !Json::accept(layout.summary)) {
    return nullptr;
  }
  auto index = std::make_shared<ReportIndex>();
  index->scan_id = decoded_text(layout.scan_id);
  index->groups.reserve(groups.size());
  index->first_by_id.reserve(groups.size());
  for (const GroupTokens& tokens : groups) {
    ReportGroupFacts facts;
    facts.group_id = decoded_text(tokens.group_id);
    facts.classification = decoded_text(tokens.classification);
    facts.confidence = integer_json(tokens.confidence);
    facts.duplicate_paths = Json::array();
    for (const LayoutToken& path : tokens.duplicate_paths) {
      facts.duplicate_paths.push_back(decoded_text(path));
    }
    index->groups.push_back(std::move(facts));
    index->first_by_id.try_emplace(index->groups.back().group_id, index->groups.size() - 1);
  }
  return index;
}

// The general reader: any JSON, any layout.
std::shared_ptr<const ReportIndex> index_read_generally(const std::string& text) {
  Json report = parse_report(text, is_needed);
  Json& groups = report["groups"];
  if (!groups.is_array()) throw ValidationError(INVALID_REPORT_MESSAGE);
  auto index = std::make_shared<ReportIndex>();
  index->scan_id = report.value("scan_id", Json());
  index->groups.reserve(groups.size());
  index->first_by_id.reserve(groups.size());
  for (Json& group : groups) {
    index->groups.push_back(facts_of(group));
    index->first_by_id.try_emplace(index->groups.back().group_id, index->groups.size() - 1);
  }
  return index;
}

std::shared_ptr<const ReportIndex> build_report_index(const std::string& text) {
  if (auto index = index_in_writer_layout(text)) return index;
  return index_read_generally(text);
}
}  // namespace

const ReportGroupFacts* ReportIndex::find(const std::string& group_id) const {
  auto it = first_by_id.find(group_id);
  return it == first_by_id.end() ? nullptr : &groups[it->second];
}

std::shared_ptr<const ReportIndex> load_report_index(const std::string& review_folder) {
  return read_cached(index_cache, existing_report_path(review_folder), build_report_index);
}

void clear_report_index_cache() { index_cache.clear(); }

std::shared_ptr<const ReportIndex> index_report_text(const std::string& text,
                                                     bool general_reader_only) {
  return general_reader_only ? index_read_generally(text) : build_report_index(text);
}
}  // namespace quillmere
