/*
 * Writes the report page from top to bottom: head, key numbers, the cards of the groups, then
 * those of the cleanup candidates, with a single empty card in place of a list that has none. The
 * helpers append to a Page, and write_html_report decides when its buffer goes to the sink. The
 * two `<<` overloads keep markup and data apart: plain strings go out as they are and Escaped
 * texts are escaped, so a text from a record has to be wrapped in Escaped where it is written.
 */
#include "reports/html_report.h"

#include "foundation/plain_text.h"
#include "foundation/settings.h"
#include "foundation/sizes.h"

namespace quillmere {
namespace {
// The text begins on the opening line and ends with a newline, so no blank line follows the style
// tag and the closing tag starts a line of its own. Order matters: `.collision` overrides the
// colours of `.badge` on a "badge collision" element because it comes later with equal
// specificity.
constexpr std::string_view STYLE_SHEET = R"(    body { font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", sans-serif; margin: 40px; color: #17202a; background: #f5f7f8; }
    main { max-width: 1100px; margin: 0 auto; }
    .card, .group, .empty { border: 1px solid #dbe3ea; border-radius: 8px; padding: 24px; background: #fff; box-shadow: 0 16px 35px rgba(24, 38, 52, .08); }
    .grid { display: grid; gap: 16px; grid-template-columns: repeat(auto-fit, minmax(170px, 1fr)); }
    .metric { border: 1px solid #e2e8ed; border-radius: 8px; padding: 16px; background: #fbfcfc; }
    .label { color: #657382; font-size: 12px; font-weight: 700; text-transform: uppercase; }
    .value { margin-top: 8px; font-size: 28px; font-weight: 700; }
    .group { margin-top: 18px; }
    .badge { display: inline-flex; border-radius: 6px; padding: 4px 9px; font-size: 12px; font-weight: 700; background: #eaf6f1; color: #0d6147; }
    .collision { background: #fff7ed; color: #7a4b13; }
    .path { overflow-wrap: anywhere; font-family: ui-monospace, SFMono-Regular, Menlo, monospace; font-size: 13px; }
    .file { border-top: 1px solid #edf2f4; margin-top: 14px; padding-top: 14px; }
    .muted { color: #5e6b78; }
)";

// Record texts may stand in attributes quoted either way.
constexpr HtmlQuoteEntities REPORT_QUOTES{"&quot;", "&#x27;"};

// A text from a record, escaped when written to the page.
struct Escaped {
  // Not owned: it must live until the `<<` that takes it returns; by then the buffer holds its own
  // copy.
  std::string_view text;
};

// Builds the page piece by piece into a small buffer that is handed to the sink per card, so
// a report of many groups is never held whole.
class Page {
 public:
  // Keeps a reference, so the sink must outlive the page. Nothing reaches it before the first
  // flush.
  explicit Page(JsonSink& sink) : sink_(sink) {}
  // Literals and std::string both convert to this overload, so a record text passed without
  // Escaped would land in the page as markup.
  Page& operator<<(std::string_view markup) {
    buffer_ += markup;
    return *this;
  }
  Page& operator<<(Escaped escaped) {
    append_html_escaped(buffer_, escaped.text, REPORT_QUOTES);
    return *this;
  }
  // There is no flush on destruction: whatever is appended after the last call is lost.
  void flush() {
    sink_.write(buffer_);
    buffer_.clear();
  }

 private:
  JsonSink& sink_;
  std::string buffer_;
};

// Ends after the head; the caller opens the body. The charset is declared in the page because
// non-ASCII text is written as raw UTF-8 and a page opened from disk has no HTTP header to name
// the encoding.
void write_head(Page& page) {
  page << "<!doctype html>\n<html lang=\"en\">\n<head>\n"
       << "  <meta charset=\"utf-8\">\n"
       << "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
       << "  <title>Quillmere Scan Summary</title>\n"
       << "  <style>\n" << STYLE_SHEET << "  </style>\n"
       << "</head>\n";
}

// Neither argument is escaped, so callers pass fixed labels and formatted numbers only.
void write_metric(Page& page, std::string_view label, const std::string& value) {
  page << "        <div class=\"metric\"><div class=\"label\">" << label
       << "</div><div class=\"value\">" << value << "</div></div>\n";
}

// The numbers are taken from the summary as given, not counted from the lists, so the caller must
// keep the two in step.
void write_overview(Page& page, const ScanSummary& summary) {
  page << "    <section class=\"card\">\n"
       << "      <p class=\"muted\">" << APP_NAME << " - " << TAGLINE << "</p>\n"
       << "      <h1>Duplicate Candidate Report</h1>\n"
       << "      <div class=\"grid\">\n";
  write_metric(page, "Files", std::to_string(summary.total_files));
  write_metric(page, "Groups", std::to_string(summary.duplicate_group_count));
  write_metric(page, "Confirmed", std::to_string(summary.confirmed_duplicate_groups));
  write_metric(page, "Cleanup", std::to_string(summary.cleanup_candidate_count));
  write_metric(page, "Vault Estimate", human_bytes(summary.estimated_vault_bytes));
  page << "      </div>\n"
       << "      <p class=\"muted\">Actual files stay in place. Approved duplicates can later be "
          "moved to the recoverable Quillmere Vault.</p>\n"
       << "    </section>\n";
}

// One file inside a card that is already open. A record without a digest shows "not hashed"; the
// cast to std::string_view gives both branches one type and avoids copying the digest.
void write_file_block(Page& page, std::string_view role, const FileRecord& record) {
  page << "      <div class=\"file\">\n"
       << "        <strong>" << Escaped{role} << "</strong>\n"
       << "        <div class=\"path\">" << Escaped{record.path} << "</div>\n"
       << "        <div class=\"muted\">Size: " << human_bytes(record.size_bytes)
       << " | Created: " << Escaped{record.created_at}
       << " | Modified: " << Escaped{record.modified_at} << "</div>\n"
       << "        <div class=\"muted\">SHA-256: "
       << Escaped{record.sha256 ? std::string_view(*record.sha256) : "not hashed"} << "</div>\n"
       << "      </div>\n";
}

// The part every card shares: badge, heading, reason and recommended action.
struct CardTop {
  // Written unescaped into a class attribute, so it must be a fixed text. The views in this struct
  // belong to the caller and need to last only for one write_card_top call.
  std::string_view badge_class;
  std::string_view classification;
  std::string_view id;
  int confidence;
  // Follows the number with no space between, so it brings its own percent sign: 60 and "%
  // confidence" give "60% confidence".
  std::string_view confidence_words;
  std::string_view reason;
  std::string_view recommended_action;
};

// Leaves the section open: the caller adds the file blocks and then the closing tag.
void write_card_top(Page& page, const CardTop& top) {
  page << "    <section class=\"group\">\n"
       << "      <span class=\"" << top.badge_class << "\">" << Escaped{top.classification}
       << "</span>\n"
       << "      <h2>" << Escaped{top.id} << " - " << std::to_string(top.confidence)
       << top.confidence_words << "</h2>\n"
       << "      <p>" << Escaped{top.reason} << "</p>\n"
       << "      <p class=\"muted\">" << Escaped{top.recommended_action} << "</p>\n";
}

void write_group(Page& page, const DuplicateGroup& group) {
  // Only this classification gets the second badge class; any other keeps the plain badge.
  const bool collision = group.classification == NAME_COLLISION;
  // The values fill CardTop in the order of its members. Most are texts, so two that are swapped
  // would still compile.
  write_card_top(page, {collision ? "badge collision" : "badge", group.classification,
                        group.group_id, group.confidence, "% confidence", group.reason,
                        group.recommended_action});
  // Dereferenced without a test, so each group must have its Actual set before it gets here.
  write_file_block(page, "Actual", *group.actual);
  for (const FileRecord& duplicate : group.duplicates) {
    write_file_block(page, "Duplicate candidate", duplicate);
  }
  page << "    </section>\n";
}

// Cleanup cards use the collision colours whatever the classification, and hold exactly one file.
void write_cleanup_card(Page& page, const CleanupCandidate& candidate) {
  write_card_top(page, {"badge collision", candidate.classification, candidate.candidate_id,
                        candidate.confidence, "% cleanup signal", candidate.reason,
                        candidate.recommended_action});
  write_file_block(page, "Cleanup candidate", candidate.record);
  page << "    </section>\n";
}

// Unlike write_card_top this closes its own section. Both texts go in unescaped and must be fixed
// ones.
void write_empty_state(Page& page, std::string_view heading, std::string_view paragraph) {
  page << "    <section class=\"empty\">\n"
       << "      <h2>" << heading << "</h2>\n"
       << "      <p>" << paragraph << "</p>\n"
       << "    </section>\n";
}
}  // namespace

void write_html_report(JsonSink& sink, const ScanSummary& summary,
                       const std::vector<DuplicateGroup>& groups,
                       const std::vector<CleanupCandidate>& cleanup_candidates) {
  Page page(sink);
  write_head(page);
  page << "<body>\n  <main>\n";
  write_overview(page, summary);

  page << "    <h2>Duplicate Candidates</h2>\n";
  if (groups.empty()) {
    write_empty_state(page, "No duplicate candidates found",
                      "Quillmere scanned metadata and same-size hashes but did not find "
                      "reportable candidate groups.");
  }
  for (const DuplicateGroup& group : groups) {
    write_group(page, group);
    // One flush per card keeps the buffer to about the size of a card. The first flush also
    // carries the head, the overview and the heading before that card.
    page.flush();
  }

  page << "    <h2>Cleanup Candidates</h2>\n";
  if (cleanup_candidates.empty()) {
    write_empty_state(page, "No cleanup candidates found",
                      "Quillmere did not find Office owner/temp lock files in this scan.");
  }
  for (const CleanupCandidate& candidate : cleanup_candidates) {
    write_cleanup_card(page, candidate);
    page.flush();
  }
  page << "  </main>\n</body>\n</html>\n";
  // Sends the closing tags, and the whole page when both lists are empty, since no card has
  // flushed it by then.
  page.flush();
}
}  // namespace quillmere
