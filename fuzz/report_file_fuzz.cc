// The report reader of the review folder, as the review actions and the preview read it.
// Properties: each reader gives a report of the documented shape or one of the system's own
// errors (never a library's exception); the index finds every group under its id, the first
// of each id; the path set reads the same report.
#include <string>
#include "foundation/errors.h"
#include "review/approvals.h"
#include "reports/report_reader.h"
#include "review/scan_paths.h"
#include "review_fuzz.h"

using namespace quillmere;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes = fuzz::text_of(data, size);
  fuzz::ReviewFolder folder;
  folder.write("01_Reports/quillmere_report.json", bytes);

  std::optional<Json> report;
  try {
    report = load_report(folder.path());
    FUZZ_CHECK(report->is_object() && report->contains("groups"), report->dump());
  } catch (const ValidationError&) {
  }

  try {
    const auto index = load_report_index(folder.path());
    FUZZ_CHECK(report && (*report)["groups"].is_array(), std::string(bytes));
    FUZZ_CHECK(index->groups.size() == (*report)["groups"].size(), std::string(bytes));
    for (std::size_t k = 0; k < index->groups.size(); ++k) {
      const ReportGroupFacts* first = index->find(index->groups[k].group_id);
      FUZZ_CHECK(first && first->group_id == index->groups[k].group_id && first <= &index->groups[k],
                 index->groups[k].group_id);
      FUZZ_CHECK(index->groups[k].duplicate_paths.is_array(), std::string(bytes));
      for (const Json& path : index->groups[k].duplicate_paths) FUZZ_CHECK(path.is_string(), path.dump());
    }
  } catch (const ValidationError&) {
  }

  try {
    const ScanPaths paths = ScanPaths::load(folder.path(), CleanupCandidates::included);
    FUZZ_CHECK(report.has_value(), std::string(bytes));
    FUZZ_CHECK(paths.allows(folder.file("01_Reports/quillmere_report.json")), folder.path());
  } catch (const Error&) {  // the documented kinds: ValidationError, or Error for odd members
  }
  return 0;
}
