#include "scanning/file_metadata.h"

#include <gtest/gtest.h>

#include "scanning/cleanup_candidates.h"

namespace quillmere {
namespace {
TEST(FileMetadata, ExtensionIsTheLowerCasedSuffix) {
  std::vector<std::pair<const char*, const char*>> cases = {
      {"README", "[no extension]"}, {"Photo.JPG", "jpg"},          {"archive.tar.gz", "gz"},
      {".bashrc", "[no extension]"}, {"file.", "[no extension]"},   {"a..b", "b"},
      {"Ünïcode.ÄBÇ", "äbç"},        {"σ.ΣΑΣ", "σας"} /* final sigma */,
  };
  for (const auto& [name, extension] : cases) EXPECT_EQ(record_extension(name), extension) << name;
}

TEST(CleanupCandidates, OfficeLockFilesByPrefixAndDocumentType) {
  for (const char* name : {"~$Budget.xlsx", "~$Report.DOCX", "~$deck.ppsm", "~$t.XLTM"}) {
    EXPECT_TRUE(is_office_temp_lock_file(std::string("/x/") + name)) << name;
  }
  for (const char* name : {"~$notes.txt", "~$draft.dot", "~$old.xlt", "~$x.pps",
                           "~Budget.xlsx", "$~Budget.xlsx", "Budget.xlsx"}) {
    EXPECT_FALSE(is_office_temp_lock_file(std::string("/x/") + name)) << name;
  }
}

TEST(CleanupCandidates, IdsHaveAtLeastThreeDigits) {
  FileRecord record;
  record.name = "~$a.docx";
  EXPECT_EQ(office_temp_cleanup_candidate(record, 1).candidate_id, "cleanup_001");
  EXPECT_EQ(office_temp_cleanup_candidate(record, 999).candidate_id, "cleanup_999");
  CleanupCandidate candidate = office_temp_cleanup_candidate(record, 1000);
  EXPECT_EQ(candidate.candidate_id, "cleanup_1000");
  EXPECT_EQ(candidate.reason,
            "Microsoft Office owner/temp lock file. These are not the real document contents.");
  EXPECT_EQ(candidate.recommended_action,
            "Review first. If the related Office document is closed, this can later be moved to "
            "the Quillmere Vault.");
  EXPECT_EQ(candidate.record.name, "~$a.docx");
}
}  // namespace
}  // namespace quillmere
