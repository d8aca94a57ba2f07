/*
 * Checks the restore map from a single entry up to the totals of a whole file. Most tests write
 * restore_map.json into the fixture's review folder, call a loader, a saver or
 * `restore_map_totals`, and look at the returned value, the file's text or the kind of error. The
 * move, restore and purge variants answer the same file state differently. The totals also feed
 * `approval_summary`, so a bad size in the map makes the summary fail too.
 */
#include "review/restore_map.h"

#include <cstdint>
#include <filesystem>
#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "review/approvals.h"
#include "support/review_fixture.h"

namespace quillmere {
namespace {
class RestoreMapTest : public ReviewFolderTest {
 protected:
  void SetUp() override {
    ReviewFolderTest::SetUp();
    write_report({{"group_001", "confirmed_duplicate", {"/u/a.jpg"}}});
  }
  std::string map_file() const { return in_folder("05_Restore_Map/restore_map.json"); }
  void write_map(const std::string& text) { write(map_file(), text); }
  void write_entries(const Json& entries) {
    write_map(json_text(Json{{"scan_id", "s"}, {"entries", entries}, {"note", "n"}}));
  }
  Json map_on_disk() const { return Json::parse(read(map_file())); }
};

// Leaves `sha256`, `restored_at` and `status` at their defaults, which the first test expects to
// be written as null, null and "moved".
RestoreMapEntry photo_entry() {
  RestoreMapEntry entry;
  entry.group_id = "group_003";
  entry.classification = "confirmed_duplicate";
  entry.confidence = 100;
  entry.original_path = "/Users/me/Downloads/photo 2.jpg";
  entry.vault_path = "/r/03_Quillmere_Vault/confirmed_duplicates/Users/me/Downloads/photo 2.jpg";
  entry.actual_path = "/Users/me/Pictures/photo.jpg";
  entry.size_bytes = 1536;
  entry.modified_at_at_scan = "2024-05-01T09:00:00+02:00";
  entry.moved_at = "2024-05-01T10:20:30+02:00";
  return entry;
}
}  // namespace

TEST_F(RestoreMapTest, AnEntryKeepsItsMemberOrderThroughRestoreAndPurge) {
  Json entry = to_json(photo_entry());
  EXPECT_EQ(json_text(entry),
            "{\n"
            "  \"group_id\": \"group_003\",\n"
            "  \"classification\": \"confirmed_duplicate\",\n"
            "  \"confidence\": 100,\n"
            "  \"original_path\": \"/Users/me/Downloads/photo 2.jpg\",\n"
            "  \"vault_path\": \"/r/03_Quillmere_Vault/confirmed_duplicates/Users/me/Downloads/photo 2.jpg\",\n"
            "  \"actual_path\": \"/Users/me/Pictures/photo.jpg\",\n"
            "  \"size_bytes\": 1536,\n"
            "  \"sha256\": null,\n"
            "  \"modified_at_at_scan\": \"2024-05-01T09:00:00+02:00\",\n"
            "  \"moved_at\": \"2024-05-01T10:20:30+02:00\",\n"
            "  \"restored_at\": null,\n"
            "  \"status\": \"moved\"\n"
            "}");
  // The copy is restored and the untouched `entry` is purged later, so each transition starts from
  // a moved entry.
  Json restored = entry;
  mark_entry_restored(restored, "2024-05-02T08:00:00+02:00");
  EXPECT_EQ(restored["restored_at"], "2024-05-02T08:00:00+02:00");
  // Restoring overwrites the null already in `restored_at` and adds no member, so `status` stays
  // last and `back()` is its new value.
  EXPECT_EQ(restored.size(), entry.size());
  EXPECT_EQ(restored.back(), "restored");
  mark_entry_purged(entry, "2024-05-02T08:00:00+02:00");
  std::vector<std::string> keys;
  for (const auto& [key, value] : entry.items()) keys.push_back(key);
  // Purging appends `purged_at` after `status` and leaves `restored_at` null, unlike restoring.
  EXPECT_EQ(keys.back(), "purged_at");
  EXPECT_EQ(keys[keys.size() - 2], "status");
  EXPECT_EQ(entry["status"], "purged");
  EXPECT_EQ(entry["restored_at"], nullptr);
}

TEST_F(RestoreMapTest, TheLoadersTreatMissingAndMisshapenMapsDifferently) {
  const Json scan_id = "2024-05-01_10-20-30";
  const Json fresh = {{"scan_id", scan_id}, {"entries", Json::array()},
                      {"note", "Every Quillmere Vault move is recorded here for restore."}};
  std::filesystem::remove(map_file());
  // Without a file the move loader makes a full new map with the given scan id, while the restore
  // loader returns just an empty entry list.
  EXPECT_EQ(load_restore_map_for_move(folder(), scan_id), fresh);
  EXPECT_EQ(load_restore_map_for_restore(folder()), Json({{"entries", Json::array()}}));

  // Valid JSON of the wrong shape: `entries` as an object, a top-level array, and no `entries`.
  // The move loader starts afresh, the purge loader refuses.
  for (const char* misshapen : {R"({"entries": {}})", "[]", R"({"scan_id": "s"})"}) {
    SCOPED_TRACE(misshapen);
    write_map(misshapen);
    EXPECT_EQ(load_restore_map_for_move(folder(), scan_id), fresh);
    try {
      load_restore_map_for_purge(folder());
      ADD_FAILURE() << "no error";
    } catch (const ValidationError& e) {
      EXPECT_STREQ(e.what(), "Invalid restore_map.json format.");
    }
  }

  write_map(R"({"note": "kept", "entries": [{"a": 1}]})");  // a map found is returned as it is
  // Comparing the dump shows that member order survives and that the scan id passed in is not
  // added to a map lacking one.
  EXPECT_EQ(load_restore_map_for_move(folder(), scan_id).dump(), R"({"note":"kept","entries":[{"a":1}]})");
  EXPECT_EQ(load_restore_map_for_restore(folder()).dump(), R"({"note":"kept","entries":[{"a":1}]})");

  // Text that is not JSON is an error even for the move loader, which would have replaced a
  // misshapen but readable map.
  write_map("{\"entries\": [");
  EXPECT_THROW(load_restore_map_for_move(folder(), scan_id), ValidationError);
  EXPECT_THROW(load_restore_map_for_restore(folder()), ValidationError);
}

TEST_F(RestoreMapTest, OnlyTheMoveSaverCreatesTheFolder) {
  std::filesystem::remove_all(in_folder("05_Restore_Map"));
  const Json map = {{"entries", Json::array()}};
  try {
    save_restore_map_for_restore(folder(), map);
    ADD_FAILURE() << "no error";
  } catch (const FileSystemError& e) {
    EXPECT_EQ(std::string(e.what()), "[Errno 2] No such file or directory: '" + map_file() + "'");
  }
  EXPECT_FALSE(exists(in_folder("05_Restore_Map")));
  save_restore_map_for_move(folder(), map);
  EXPECT_EQ(read(map_file()), "{\n  \"entries\": []\n}");
  save_restore_map_for_purge(folder(), Json{{"entries", Json::array({1})}});
  EXPECT_EQ(map_on_disk()["entries"], Json::array({1}));
}

TEST_F(RestoreMapTest, SizesAreTakenAsWholeNumbers) {
  struct Case { Json size; std::int64_t bytes; };
  // Numbers lose their fraction toward zero, so -2.5 gives -2 and not -3. Text may carry outer
  // spaces, a sign and single underscores between digits: "1_536" gives 1536. Null, false and
  // empty text count as 0.
  const Case cases[] = {{1536.9, 1536}, {-2.5, -2}, {Json(nullptr), 0}, {false, 0}, {true, 1},
                        {0, 0}, {"", 0}, {"42", 42}, {" -7 ", -7}, {"1_536", 1536}, {"+3", 3},
                        {Json(std::uint64_t{9}), 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size.dump());
    EXPECT_EQ(size_bytes_of_entry(&c.size), c.bytes);
  }
  EXPECT_EQ(size_bytes_of_entry(nullptr), 0);
  // Text is stricter than numbers: 1536.9 is cut to 1536 above, but "1.5" is refused, as is a lone
  // space although empty text gives 0. The twenty nines and 1e300 exceed the 64-bit range.
  for (const Json& text : {Json("1.5"), Json("abc"), Json(" "), Json("1__0"), Json("_1"),
                           Json("99999999999999999999"), Json(1e300)}) {
    SCOPED_TRACE(text.dump());
    EXPECT_THROW(size_bytes_of_entry(&text), ValidationError);
  }
  // Arrays and objects, even empty ones, raise an error of another kind. ValidationError is caught
  // first so that it is not taken for the expected `Error`.
  for (const Json& container : {Json::array({1}), Json::array(), Json::object()}) {
    try {
      size_bytes_of_entry(&container);
      ADD_FAILURE() << "no error";
    } catch (const ValidationError&) {
      ADD_FAILURE() << "a container is not a validation fault";
    } catch (const Error&) {
    }
  }
}

TEST_F(RestoreMapTest, TotalsCountMovedAndPurgedEntriesOnly) {
  // Recovered is 1536 + 100 = 1636 bytes in 2 files and cleaned is 7 bytes in 1; restored entries,
  // entries without a status and elements that are not objects add nothing.
  write_entries(Json::array({Json{{"size_bytes", 1536.9}, {"status", "moved"}},
                             Json{{"size_bytes", "100"}, {"status", "moved"}},
                             Json{{"size_bytes", 7}, {"status", "purged"}},
                             Json{{"size_bytes", 1000}, {"status", "restored"}},
                             Json{{"size_bytes", 1000}},
                             "not an entry", 5}));
  const RestoreMapTotals totals = restore_map_totals(folder());
  EXPECT_EQ(totals.recovered_bytes, 1636);
  EXPECT_EQ(totals.recovered_files, 2);
  EXPECT_EQ(totals.cleaned_bytes, 7);
  EXPECT_EQ(totals.cleaned_files, 1);
  const Json counts = to_json(approval_summary(folder()))["counts"];
  EXPECT_EQ(counts["recovered_bytes"], 1636);
  EXPECT_EQ(counts["cleaned_files"], 1);
}

TEST_F(RestoreMapTest, SizesThatAddUpBeyondSixtyFourBitsStopAtTheLimit) {
  // INT64_MAX + 1 and INT64_MIN - 1 would overflow, so each sum stays at its limit, while both
  // moved files are still counted.
  write_entries(Json::array({Json{{"size_bytes", INT64_MAX}, {"status", "moved"}},
                             Json{{"size_bytes", 1}, {"status", "moved"}},
                             Json{{"size_bytes", INT64_MIN}, {"status", "purged"}},
                             Json{{"size_bytes", -1}, {"status", "purged"}}}));
  const RestoreMapTotals totals = restore_map_totals(folder());
  EXPECT_EQ(totals.recovered_bytes, INT64_MAX);
  EXPECT_EQ(totals.cleaned_bytes, INT64_MIN);
  EXPECT_EQ(totals.recovered_files, 2);
}

TEST_F(RestoreMapTest, AMissingOrForeignMapGivesZerosButABadSizeFailsTheSummary) {
  // None of these holds an `entries` array. The last has a moved entry of 5 bytes under a key, yet
  // the total stays 0.
  for (const char* content : {"[1, 2]", "\"text\"", R"({"entries": {"a": {"size_bytes": 5, "status": "moved"}}})"}) {
    SCOPED_TRACE(content);
    write_map(content);
    EXPECT_EQ(restore_map_totals(folder()).recovered_bytes, 0);
  }
  std::filesystem::remove(map_file());
  EXPECT_EQ(restore_map_totals(folder()).recovered_files, 0);
  // Every entry's size is taken, whatever its status.
  write_entries(Json::array({Json{{"size_bytes", "lots"}, {"status", "restored"}}}));
  EXPECT_THROW(approval_summary(folder()), ValidationError);
  write_entries(Json::array({Json{{"size_bytes", Json::array({1})}, {"status", "moved"}}}));
  EXPECT_THROW(restore_map_totals(folder()), Error);
  write_map("{");
  EXPECT_THROW(restore_map_totals(folder()), ValidationError);
}
}  // namespace quillmere
