// The restore map of a review folder. Properties: the restore's reader gives the map exactly as
// written when it is an object with an `entries` array and a ValidationError otherwise; the
// move's reader keeps such a map and starts a new one for any other JSON; the totals count at
// most the entries there are; only the system's own errors come out.
#include <string>
#include "foundation/errors.h"
#include "review/approvals.h"
#include "foundation/large_json.h"
#include "review/restore_map.h"
#include "review_fuzz.h"

using namespace quillmere;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(fuzz::text_of(data, size));
  fuzz::ReviewFolder folder;
  folder.write_report();
  folder.write("05_Restore_Map/restore_map.json", bytes);

  std::optional<Json> written;
  try {
    written = parse_json(bytes);
  } catch (const ValidationError&) {
  }
  const bool usable = written && written->is_object() && written->contains("entries") &&
                      (*written)["entries"].is_array();
  try {
    const Json map = load_restore_map_for_restore(folder.path());
    FUZZ_CHECK(usable && map == *written, bytes);
  } catch (const ValidationError&) {
    FUZZ_CHECK(!usable, bytes);
  }
  try {
    const Json map = load_restore_map_for_move(folder.path(), "2024-05-01_10-20-30");
    FUZZ_CHECK(written.has_value(), bytes);
    FUZZ_CHECK(usable ? map == *written : map["entries"] == Json::array(), bytes);
  } catch (const ValidationError&) {
    FUZZ_CHECK(!written, bytes);
  }
  try {
    const RestoreMapTotals totals = restore_map_totals(folder.path());
    const std::size_t entries = usable ? (*written)["entries"].size() : 0;
    FUZZ_CHECK(totals.recovered_files >= 0 && totals.cleaned_files >= 0, bytes);
    FUZZ_CHECK(static_cast<std::size_t>(totals.recovered_files + totals.cleaned_files) <= entries, bytes);
  } catch (const Error&) {  // documented: ValidationError or Error for members of odd kinds
  }
  try {
    approval_summary(folder.path());
  } catch (const Error&) {
  }
  return 0;
}
