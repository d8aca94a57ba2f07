#include "reports/report_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/report_texts.h"

namespace quillmere {
namespace {
// A text that arrives `piece` bytes at a time into a window that keeps only what it is asked
// to; what it drops is wiped, so that a view kept into it shows.
class PieceByPiece : public TextWindow {
 public:
  PieceByPiece(std::string text, std::size_t piece, std::size_t stop = std::string::npos)
      : text_(std::move(text)), piece_(piece), stop_(std::min(stop, text_.size())) {
    size = text_.size();
  }
  bool read_more(std::size_t keep) override {
    const std::size_t end = std::min(offset + window.size() + piece_, stop_);
    if (end == offset + window.size()) return false;
    std::fill(held_.begin(), held_.end(), '\0');
    held_ = text_.substr(keep, end - keep);
    offset = keep;
    window = held_;
    return true;
  }

 private:
  const std::string text_;
  const std::size_t piece_;
  const std::size_t stop_;
  std::string held_;
};

// A text read in pieces is checked as it arrives, so a piece can end anywhere: in a key, an
// escape, a number, between a group's records. The writer's layout must still be taken, with
// the same places as in the whole text.
TEST(ReportLayoutTest, ATextReadInPiecesIsTakenAsTheWholeTextIs) {
  for (const std::string& text : writer_reports()) {
    ReportLayout whole;
    ASSERT_TRUE(report_in_writer_layout(text, whole));
    for (const std::size_t piece : {1, 2, 7, 64, 1 << 20}) {
      SCOPED_TRACE(piece);
      PieceByPiece arriving(text, piece);
      ReportLayout layout;
      std::string summary;
      ASSERT_TRUE(report_in_writer_layout(arriving, layout, summary));
      EXPECT_TRUE(arriving.all_read());
      EXPECT_EQ(layout.summary, whole.summary);
      EXPECT_EQ(layout.groups_begin, whole.groups_begin);
      EXPECT_EQ(layout.groups_end, whole.groups_end);
      EXPECT_EQ(layout.cleanup_candidates_begin, whole.cleanup_candidates_begin);
      EXPECT_EQ(layout.cleanup_candidates_end, whole.cleanup_candidates_end);
    }
  }
}

// A text that stops arriving is declined, wherever it stops.
TEST(ReportLayoutTest, ATextThatStopsArrivingIsDeclined) {
  const std::string text = varied_writer_report();
  for (std::size_t stop = 0; stop < text.size(); stop += 97) {
    SCOPED_TRACE(stop);
    PieceByPiece arriving(text, 64, stop);
    ReportLayout layout;
    std::string summary;
    EXPECT_FALSE(report_in_writer_layout(arriving, layout, summary));
  }
}
}  // namespace
}  // namespace quillmere
