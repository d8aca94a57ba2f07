/*
 * Renders reports into a string and checks the markup. One test compares a whole page character by
 * character, with records chosen to meet each escape, both badge styles, and files with and
 * without a digest. The other looks for the empty card of each list when one or both have no
 * entries. The records come from report_record, whose fixed times keep the expected text constant.
 */
#include "reports/html_report.h"

#include <gtest/gtest.h>

namespace quillmere {
namespace {
// Without a third argument the record has no digest, which the page shows as "not hashed".
FileRecord report_record(const std::string& path, std::int64_t size, std::optional<std::string> sha256 = {}) {
  FileRecord record;
  record.path = path;
  // The part after the last slash: in "/u/a.txt" that slash is at 2, so the name starts at 3 and
  // is "a.txt". With no slash, npos + 1 wraps to 0 and the whole path is the name.
  record.name = path.substr(path.rfind('/') + 1);
  record.size_bytes = size;
  record.created_at = "2024-05-01T10:00:00+02:00";
  record.modified_at = "2024-05-01T11:00:00+02:00";
  record.sha256 = std::move(sha256);
  return record;
}

// The sink joins what the page hands over in several flushes, so the tests see the finished text
// and not where it was divided.
std::string render(const ScanSummary& summary, const std::vector<DuplicateGroup>& groups,
                   const std::vector<CleanupCandidate>& cleanup_candidates) {
  StringSink sink;
  write_html_report(sink, summary, groups, cleanup_candidates);
  return sink.text();
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // Moves on by one character, not by the length of `part`, so overlapping matches count too: "aa"
  // is found twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Spelled out again because the style sheet has internal linkage in the file that writes the page.
// A change to the head or the styles has to be made here as well, or the whole-page test fails.
const char* const HEAD =
    "<!doctype html>\n<html lang=\"en\">\n<head>\n"
    "  <meta charset=\"utf-8\">\n"
    "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "  <title>Quillmere Scan Summary</title>\n"
    "  <style>\n"
    "    body { font-family: -apple-system, BlinkMacSystemFont, \"Segoe UI\", sans-serif; margin: 40px; color: #17202a; background: #f5f7f8; }\n"
    "    main { max-width: 1100px; margin: 0 auto; }\n"
    "    .card, .group, .empty { border: 1px solid #dbe3ea; border-radius: 8px; padding: 24px; background: #fff; box-shadow: 0 16px 35px rgba(24, 38, 52, .08); }\n"
    "    .grid { display: grid; gap: 16px; grid-template-columns: repeat(auto-fit, minmax(170px, 1fr)); }\n"
    "    .metric { border: 1px solid #e2e8ed; border-radius: 8px; padding: 16px; background: #fbfcfc; }\n"
    "    .label { color: #657382; font-size: 12px; font-weight: 700; text-transform: uppercase; }\n"
    "    .value { margin-top: 8px; font-size: 28px; font-weight: 700; }\n"
    "    .group { margin-top: 18px; }\n"
    "    .badge { display: inline-flex; border-radius: 6px; padding: 4px 9px; font-size: 12px; font-weight: 700; background: #eaf6f1; color: #0d6147; }\n"
    "    .collision { background: #fff7ed; color: #7a4b13; }\n"
    "    .path { overflow-wrap: anywhere; font-family: ui-monospace, SFMono-Regular, Menlo, monospace; font-size: 13px; }\n"
    "    .file { border-top: 1px solid #edf2f4; margin-top: 14px; padding-top: 14px; }\n"
    "    .muted { color: #5e6b78; }\n"
    "  </style>\n"
    "</head>\n";
}  // namespace

// Pins the exact bytes of a page, indentation and line ends included, so any change to the markup
// needs the same change here.
TEST(HtmlReportTest, WholePageWithGroupsAndCleanupCandidates) {
  ScanSummary summary;
  // The page prints this number as it stands, so it need not match the three records built below.
  summary.total_files = 12;
  summary.duplicate_group_count = 2;
  summary.confirmed_duplicate_groups = 1;
  summary.cleanup_candidate_count = 1;
  // 1.5 times 1024, which the page shows as "1.5 KB".
  summary.estimated_vault_bytes = 1536;
  DuplicateGroup confirmed;
  confirmed.group_id = "group_001";
  // Any classification but NAME_COLLISION would do for the plain badge; its text on the page is
  // "confirmed_duplicate".
  confirmed.classification = CONFIRMED;
  confirmed.confidence = 100;
  // Covers the ampersand and both angle brackets. The expected text has "&amp;" and
  // "&lt;exact&gt;", so an ampersand brought in by one escape must not be escaped again.
  confirmed.reason = "Same size & SHA-256 <exact>.";
  // Double quotes become "&quot;" even in paragraph text, since the same escaping is used wherever
  // the text stands.
  confirmed.recommended_action = "Keep \"Actual\"; move the rest.";
  // The two bytes 0xC3 0xA9 are one UTF-8 letter and must come out unchanged, not as an entity.
  // The digest has 64 characters, the length of a SHA-256 in hexadecimal.
  confirmed.actual = report_record("/u/Downloads/caf\xc3\xa9.jpg", 1536, std::string(64, 'a'));
  // The apostrophe must become "&#x27;", and the brackets and ampersand in a path are escaped just
  // as in the reason.
  confirmed.duplicates = {report_record("/u/Desktop/it's <a&b>.jpg", 1536, std::string(64, 'a'))};
  DuplicateGroup collision;  // no duplicates, no digest, the collision badge
  collision.group_id = "group_002";
  // This value alone switches the badge to "badge collision".
  collision.classification = NAME_COLLISION;
  collision.confidence = 60;
  collision.reason = "Same name.";
  collision.recommended_action = "Report only.";
  // Small enough to be shown in bytes, as "5 B".
  collision.actual = report_record("/u/a.txt", 5);
  CleanupCandidate lock;
  lock.candidate_id = "cleanup_001";
  lock.classification = OFFICE_TEMP_LOCK_FILE;
  // Printed as "100% cleanup signal", where a group with the same number reads "100% confidence".
  lock.confidence = 100;
  lock.reason = "Office lock file.";
  lock.recommended_action = "Review first.";
  // The tilde and the dollar sign have no special meaning in HTML and appear in the page as they
  // are.
  lock.record = report_record("/u/~$budget.xlsx", 162);

  // HEAD is turned into a std::string first because two character pointers cannot be added. The
  // groups are expected in the order they are passed, and the cleanup card after both.
  EXPECT_EQ(render(summary, {confirmed, collision}, {lock}),
            std::string(HEAD) +
                "<body>\n  <main>\n"
                "    <section class=\"card\">\n"
                "      <p class=\"muted\">Quillmere - Review first. Clean safely.</p>\n"
                "      <h1>Duplicate Candidate Report</h1>\n"
                "      <div class=\"grid\">\n"
                "        <div class=\"metric\"><div class=\"label\">Files</div><div class=\"value\">12</div></div>\n"
                "        <div class=\"metric\"><div class=\"label\">Groups</div><div class=\"value\">2</div></div>\n"
                "        <div class=\"metric\"><div class=\"label\">Confirmed</div><div class=\"value\">1</div></div>\n"
                "        <div class=\"metric\"><div class=\"label\">Cleanup</div><div class=\"value\">1</div></div>\n"
                "        <div class=\"metric\"><div class=\"label\">Vault Estimate</div><div class=\"value\">1.5 KB</div></div>\n"
                "      </div>\n"
                "      <p class=\"muted\">Actual files stay in place. Approved duplicates can later be moved to the recoverable Quillmere Vault.</p>\n"
                "    </section>\n"
                "    <h2>Duplicate Candidates</h2>\n"
                "    <section class=\"group\">\n"
                "      <span class=\"badge\">confirmed_duplicate</span>\n"
                "      <h2>group_001 - 100% confidence</h2>\n"
                "      <p>Same size &amp; SHA-256 &lt;exact&gt;.</p>\n"
                "      <p class=\"muted\">Keep &quot;Actual&quot;; move the rest.</p>\n"
                "      <div class=\"file\">\n"
                "        <strong>Actual</strong>\n"
                "        <div class=\"path\">/u/Downloads/caf\xc3\xa9.jpg</div>\n"
                "        <div class=\"muted\">Size: 1.5 KB | Created: 2024-05-01T10:00:00+02:00 | Modified: 2024-05-01T11:00:00+02:00</div>\n"
                "        <div class=\"muted\">SHA-256: " + std::string(64, 'a') + "</div>\n"
                "      </div>\n"
                "      <div class=\"file\">\n"
                "        <strong>Duplicate candidate</strong>\n"
                "        <div class=\"path\">/u/Desktop/it&#x27;s &lt;a&amp;b&gt;.jpg</div>\n"
                "        <div class=\"muted\">Size: 1.5 KB | Created: 2024-05-01T10:00:00+02:00 | Modified: 2024-05-01T11:00:00+02:00</div>\n"
                "        <div class=\"muted\">SHA-256: " + std::string(64, 'a') + "</div>\n"
                "      </div>\n"
                "    </section>\n"
                "    <section class=\"group\">\n"
                "      <span class=\"badge collision\">name_collision</span>\n"
                "      <h2>group_002 - 60% confidence</h2>\n"
                "      <p>Same name.</p>\n"
                "      <p class=\"muted\">Report only.</p>\n"
                "      <div class=\"file\">\n"
                "        <strong>Actual</strong>\n"
                "        <div class=\"path\">/u/a.txt</div>\n"
                "        <div class=\"muted\">Size: 5 B | Created: 2024-05-01T10:00:00+02:00 | Modified: 2024-05-01T11:00:00+02:00</div>\n"
                "        <div class=\"muted\">SHA-256: not hashed</div>\n"
                "      </div>\n"
                "    </section>\n"
                "    <h2>Cleanup Candidates</h2>\n"
                "    <section class=\"group\">\n"
                "      <span class=\"badge collision\">office_temp_lock_file</span>\n"
                "      <h2>cleanup_001 - 100% cleanup signal</h2>\n"
                "      <p>Office lock file.</p>\n"
                "      <p class=\"muted\">Review first.</p>\n"
                "      <div class=\"file\">\n"
                "        <strong>Cleanup candidate</strong>\n"
                "        <div class=\"path\">/u/~$budget.xlsx</div>\n"
                "        <div class=\"muted\">Size: 162 B | Created: 2024-05-01T10:00:00+02:00 | Modified: 2024-05-01T11:00:00+02:00</div>\n"
                "        <div class=\"muted\">SHA-256: not hashed</div>\n"
                "      </div>\n"
                "    </section>\n"
                "  </main>\n</body>\n</html>\n");
}

// Looks for fragments instead of whole pages, each long enough to show which list an empty card
// belongs to.
TEST(HtmlReportTest, EachEmptyStateStandsForItsOwnList) {
  // Starts with the heading of its list, so a match proves that the card stands right under that
  // heading and not under the other one.
  const std::string duplicate_empty =
      "    <h2>Duplicate Candidates</h2>\n"
      "    <section class=\"empty\">\n"
      "      <h2>No duplicate candidates found</h2>\n"
      "      <p>Quillmere scanned metadata and same-size hashes but did not find reportable candidate groups.</p>\n"
      "    </section>\n";
  // The same for the second list, with its own heading and wording.
  const std::string cleanup_empty =
      "    <h2>Cleanup Candidates</h2>\n"
      "    <section class=\"empty\">\n"
      "      <h2>No cleanup candidates found</h2>\n"
      "      <p>Quillmere did not find Office owner/temp lock files in this scan.</p>\n"
      "    </section>\n";
  DuplicateGroup group;
  group.group_id = "group_001";
  // Needed even in a minimal group, because the page dereferences the Actual of each group it
  // writes. The duplicates stay empty, which is allowed.
  group.actual = report_record("/u/a", 1);
  CleanupCandidate lock;
  lock.candidate_id = "cleanup_001";

  const std::string both_empty = render(ScanSummary{}, {}, {});
  // The joined text matches only if nothing stands between the two empty cards and the main
  // element closes right after the second.
  EXPECT_NE(both_empty.find(duplicate_empty + cleanup_empty + "  </main>"), std::string::npos);
  // An estimate of zero is still shown, as "0 B", rather than left out.
  EXPECT_NE(both_empty.find("<div class=\"label\">Vault Estimate</div><div class=\"value\">0 B</div>"),
            std::string::npos);
  const std::string no_groups = render(ScanSummary{}, {}, {lock});
  // The fragment ends with the opening of a card under the cleanup heading, so the empty first
  // list must not keep the second from being written.
  EXPECT_NE(no_groups.find(duplicate_empty + "    <h2>Cleanup Candidates</h2>\n    <section class=\"group\">"),
            std::string::npos);
  // Shows that the cleanup list has no empty card of its own. The style sheet names the class as
  // ".empty", without the attribute, so it does not add to the count.
  EXPECT_EQ(count_of(no_groups, "class=\"empty\""), 1u);
  const std::string no_cleanup = render(ScanSummary{}, {group}, {});
  // The section end in front belongs to the group's card, so the cleanup heading has to follow
  // that card directly.
  EXPECT_NE(no_cleanup.find("    </section>\n" + cleanup_empty), std::string::npos);
  // The one match is the cleanup card found above, so the list that has a group shows no empty
  // card.
  EXPECT_EQ(count_of(no_cleanup, "class=\"empty\""), 1u);
}
}  // namespace quillmere
