// A scan's report as the scan store loads it at start-up: checked in the writer's layout while
// it is read a piece at a time, and by the general reader otherwise. Properties: the reading of
// the whole text and the general reader agree; a file read in pieces of any size gives the
// same summary and the same two lists as the whole text, or is refused exactly when it is.
#include <string>
#include "foundation/records.h"
#include "fuzz_support.h"
#include "reports/held_report.h"
#include "reports/report_reader.h"

using namespace quillmere;

namespace {
void check_same(const std::optional<ServedReport>& served, const std::optional<ServedReport>& reference,
                const std::string& text) {
  FUZZ_CHECK(served.has_value() == reference.has_value(), text);
  if (!served) return;
  FUZZ_CHECK(served->summary == reference->summary, text);
  FUZZ_CHECK(served->groups_answer == reference->groups_answer, text);
  FUZZ_CHECK(served->cleanup_candidates_answer == reference->cleanup_candidates_answer, text);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(fuzz::text_of(data, size));
  const std::optional<ServedReport> whole = parse_served_report(text);
  check_same(whole, parse_served_report_generally(text), text);

  static const std::string file = fuzz::work_folder() + "/quillmere_report.json";
  fuzz::write_file(file, text);
  static ReportBuffer buffer;
  // Piece sizes that put the boundaries somewhere else for every input length.
  for (const std::size_t piece : {std::size_t{1} + size % 13, std::size_t{64}, REPORT_READ_PIECE}) {
    const std::optional<LoadedReport> loaded = load_held_report(file, buffer, piece);
    std::optional<ServedReport> served;
    if (loaded) {
      served = ServedReport{loaded->summary, loaded->file->groups_answer(),
                            loaded->file->cleanup_candidates_answer()};
    }
    check_same(served, whole, text);
  }
  return 0;
}
