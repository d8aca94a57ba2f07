/*
 * Checks file records, time texts, extensions and Office lock file candidates against real files
 * and fixed tables. The fixture takes each record or error both by path and through an open
 * folder, so that the two collectors are held to the same results. Expected times come from the
 * system's own status of the file, converted without the cache under test.
 */
#include "scanning/file_metadata.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "foundation/clock.h"
#include "foundation/errors.h"
#include "platform/file_status.h"
#include "scanning/cleanup_candidates.h"
#include "support/scoped_env.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
std::string time_text(const struct timespec& time) { return isoformat(local_time_at(time.tv_sec)); }

class FileMetadataTest : public TempTreeTest {
 protected:
  // The record of `relative` taken both ways the scan takes records: by path, and as an entry
  // of its open folder.
  std::pair<FileRecord, FileRecord> records_of(const std::string& relative) {
    const std::string file = path(relative);
    const std::string folder = file.substr(0, file.rfind('/'));
    const int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // ASSERT_GE cannot be used in a function that returns a value, so a failed open is noted here
    // and the test goes on.
    EXPECT_GE(folder_fd, 0);
    std::pair<FileRecord, FileRecord> records;
    records.first = collect_file_metadata(file);
    try {
      FileTimeTexts times;
      records.second =
          collect_file_metadata_at(folder_fd, file.c_str() + folder.size() + 1, file, times);
    } catch (...) {
      ::close(folder_fd);
      // The descriptor is closed on this way out too, and the error still reaches the test.
      throw;
    }
    ::close(folder_fd);
    return records;
  }

  // The message each way fails with; empty when it does not fail.
  std::vector<std::string> errors_of(const std::string& relative) {
    // Holds one message per collector, by path first. The empty text pushed after a success keeps
    // the two places fixed, so an unexpected success shows up as a mismatch.
    std::vector<std::string> messages;
    const std::string file = path(relative);
    try {
      collect_file_metadata(file);
      messages.push_back("");
    } catch (const FileSystemError& e) {
      messages.push_back(e.what());
    }
    const int root_fd = ::open(root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    try {
      FileTimeTexts times;
      // `relative` may hold a slash, as "file.txt/inner.txt" does; the system resolves it from the
      // root folder, so the folder itself need not be opened.
      collect_file_metadata_at(root_fd, relative.c_str(), file, times);
      messages.push_back("");
    } catch (const FileSystemError& e) {
      messages.push_back(e.what());
    }
    ::close(root_fd);
    return messages;
  }
};

TEST_F(FileMetadataTest, RecordOfAFileAndOfALinkPutInAFilesPlace) {
  const std::string target = write("Holiday Photo (2).JPG", "hello");
  // Three different times, so that no time can stand in for another.
  const struct timespec times[2] = {{1'600'000'000, 0}, {1'500'000'000, 0}};  // access, modification
  // Sets only access and modification time. The changed time cannot be chosen and becomes the
  // moment of this call, which gives the third distinct time.
  ASSERT_EQ(::utimensat(AT_FDCWD, target.c_str(), times, 0), 0);
  symlink("link.txt", "Holiday Photo (2).JPG");
  struct stat st;
  // stat follows links, so these are the values expected for the link's record as well.
  ASSERT_EQ(::stat(target.c_str(), &st), 0);

  struct Case {
    const char* relative;
    const char* name;
    const char* extension;
    bool is_symlink;
  };
  const Case cases[] = {{"Holiday Photo (2).JPG", "Holiday Photo (2).JPG", "jpg", false},
                        // Size, times and inode are the target's; the name is the link's own.
                        {"link.txt", "link.txt", "txt", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    auto [by_path, by_entry] = records_of(c.relative);
    // Each expectation runs on both records, so a difference between the two collectors fails
    // here.
    for (const FileRecord& record : {by_path, by_entry}) {
      EXPECT_EQ(record.path, path(c.relative));
      EXPECT_EQ(record.name, c.name);
      // The normalized name drops the suffix and the copy number: "Holiday Photo (2).JPG" becomes
      // "holiday photo".
      EXPECT_EQ(record.normalized_name, std::string(c.name) == "link.txt" ? "link" : "holiday photo");
      EXPECT_EQ(record.extension, c.extension);
      // "hello" has five bytes; the link's own size would be the length of its target text, 21.
      EXPECT_EQ(record.size_bytes, 5);
      EXPECT_EQ(record.created_at, time_text(changed_time(st)));
      EXPECT_EQ(record.modified_at, time_text(modified_time(st)));
      EXPECT_EQ(record.accessed_at, time_text(accessed_time(st)));
      EXPECT_EQ(record.inode, st.st_ino);
      EXPECT_EQ(record.is_symlink, c.is_symlink);
      // 1'500'000'000 seconds times 1'000'000'000, with no fraction because the time was set with
      // zero nanoseconds.
      EXPECT_EQ(record.modified_ns, 1'500'000'000'000'000'000);
      // Collecting metadata leaves the content hash unset.
      EXPECT_FALSE(record.sha256);
    }
  }
}

TEST_F(FileMetadataTest, FailureNamesTheSystemErrorAndThePath) {
  write("file.txt");
  symlink("dangling.txt", "gone.txt");
  // A link to itself can be examined but never followed, so its error comes from the second
  // examination, as the dangling link's does.
  symlink("loop.txt", "loop.txt");
  struct Case {
    const char* relative;
    const char* error;
  };
  // The error numbers and texts are those of Linux; another system may number the loop error
  // differently.
  const Case cases[] = {{"gone.txt", "[Errno 2] No such file or directory"},
                        {"dangling.txt", "[Errno 2] No such file or directory"},
                        {"loop.txt", "[Errno 40] Too many levels of symbolic links"},
                        {"file.txt/inner.txt", "[Errno 20] Not a directory"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relative);
    // The full path is expected even from the collector that was given only a relative name.
    const std::string message = std::string(c.error) + ": '" + path(c.relative) + "'";
    EXPECT_EQ(errors_of(c.relative), std::vector<std::string>({message, message}));
  }
}

TEST(FileTimeTexts, EachSecondGetsItsOwnTextThroughRepeatsAndSharedSlots) {
  // One hour ahead of UTC in winter, two in summer. A fixed zone keeps the spring change below
  // independent of the machine's own setting.
  ScopedZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  // -1 first: a fresh table must not take it for an unused slot. Far more seconds than slots,
  // and the spring change (2024-03-31 01:00 UTC) between two of them.
  std::vector<std::int64_t> seconds = {-1, 0, -1, 1'711'846'799, 1'711'846'800};
  // Steps of 7 give 2858 seconds for 256 slots, about 11 to a slot, so slots are overwritten many
  // times.
  for (std::int64_t second = 1'700'000'000; second < 1'700'020'000; second += 7) {
    seconds.push_back(second);
  }
  seconds.insert(seconds.end(), seconds.rbegin(), seconds.rend());
  FileTimeTexts times;
  for (std::int64_t second : seconds) {
    // ASSERT stops at the first wrong text instead of reporting thousands.
    ASSERT_EQ(times.text(second), isoformat(local_time_at(second))) << second;
  }
}

TEST(FileMetadata, ExtensionIsTheLowerCasedSuffix) {
  // Only the last suffix counts, and a leading or trailing dot makes none. The two non-ASCII
  // suffixes take the ICU way; the others are lowered byte by byte.
  std::vector<std::pair<const char*, const char*>> cases = {
      {"README", "[no extension]"}, {"Photo.JPG", "jpg"},          {"archive.tar.gz", "gz"},
      {".bashrc", "[no extension]"}, {"file.", "[no extension]"},   {"a..b", "b"},
      {"Ünïcode.ÄBÇ", "äbç"},        {"σ.ΣΑΣ", "σας"} /* final sigma */,
  };
  for (const auto& [name, extension] : cases) EXPECT_EQ(record_extension(name), extension) << name;
}

TEST(CleanupCandidates, OfficeLockFilesByPrefixAndDocumentType) {
  // The upper-case suffixes pass because the suffix is lowered before the lookup, and the "/x/" in
  // front makes the path test cut out the name first.
  for (const char* name : {"~$Budget.xlsx", "~$Report.DOCX", "~$deck.ppsm", "~$t.XLTM"}) {
    EXPECT_TRUE(is_office_temp_lock_file(std::string("/x/") + name)) << name;
  }
  // The first four have the prefix but a suffix outside the accepted set, including the older
  // "dot", "xlt" and "pps". The last three have an accepted suffix but not the exact prefix "~$".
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
  // One past the padded width: the number must grow to four digits, not be cut.
  CleanupCandidate candidate = office_temp_cleanup_candidate(record, 1000);
  EXPECT_EQ(candidate.candidate_id, "cleanup_1000");
  EXPECT_EQ(candidate.reason,
            "Microsoft Office owner/temp lock file. These are not the real document contents.");
  EXPECT_EQ(candidate.recommended_action,
            "Review first. If the related Office document is closed, this can later be moved to "
            "the Quillmere Vault.");
  // The record is passed by value and moved on inside, so the candidate carries its own copy and
  // `record` could be reused for each call above.
  EXPECT_EQ(candidate.record.name, "~$a.docx");
}
}  // namespace
}  // namespace quillmere
