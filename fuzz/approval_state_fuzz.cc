// The approval state file of a review folder. Properties: a state that is an object with an
// object `groups` is read as it is and left untouched; text that is not JSON is refused with a
// ValidationError and left untouched; any other shape is replaced by a new state that parses;
// a decision taken afterwards is on disk, in a file that parses, and the summary counts it.
#include <string>
#include "foundation/errors.h"
#include "review/approvals.h"
#include "foundation/large_json.h"
#include "review_fuzz.h"

using namespace quillmere;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(fuzz::text_of(data, size));
  fuzz::ReviewFolder folder;
  folder.write_report();
  folder.write("approval_state.json", bytes);
  const std::string state_path = folder.file("approval_state.json");

  std::optional<Json> written;
  try {
    written = parse_large_json(bytes);
  } catch (const ValidationError&) {
  }
  const bool usable = written && written->is_object() && written->contains("groups") &&
                      (*written)["groups"].is_object();
  try {
    const Json state = ensure_approval_state(folder.path());
    FUZZ_CHECK(written.has_value(), bytes);
    if (usable) {
      FUZZ_CHECK(state == *written && fuzz::read_file(state_path) == bytes, bytes);
    } else {
      FUZZ_CHECK(state.is_object() && state["groups"].is_object() && state["groups"].empty(), bytes);
      FUZZ_CHECK(parse_json(fuzz::read_file(state_path)) == state, bytes);
    }
  } catch (const ValidationError&) {
    FUZZ_CHECK(!written && fuzz::read_file(state_path) == bytes, bytes);
    return 0;
  }

  try {
    const ApprovalSummary summary = approve_group(folder.path(), "g1");
    const Json on_disk = parse_json(fuzz::read_file(state_path));
    FUZZ_CHECK(on_disk == *summary.state, bytes);
    FUZZ_CHECK(on_disk["groups"]["g1"]["status"] == "approved", bytes);
    FUZZ_CHECK(summary.counts.approved_groups >= 1 && summary.counts.approved_files >= 1, bytes);
    FUZZ_CHECK(parse_json(summary_text(summary)) == to_json(summary), bytes);
  } catch (const ValidationError& e) {
    // The only refusal left: the other entries hold values the counts cannot read.
    FUZZ_CHECK(parse_json(fuzz::read_file(state_path)).is_object(), e.what());
  }
  return 0;
}
