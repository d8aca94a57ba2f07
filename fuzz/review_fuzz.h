// The review folder that the review-file targets write one fuzzed file into per run: a fresh
// folder each time, so that no cache of an earlier run's file can answer.
#pragma once
#include <string>
#include "fuzz_support.h"

namespace quillmere::fuzz {
class ReviewFolder {
 public:
  ReviewFolder() {
    static unsigned long long count = 0;
    path_ = work_folder() + "/Quillmere_Review_" + std::to_string(++count);
  }
  ~ReviewFolder() { remove_tree(path_); }
  ReviewFolder(const ReviewFolder&) = delete;
  ReviewFolder& operator=(const ReviewFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }
  void write(const std::string& relative, std::string_view bytes) const {
    write_file(file(relative), bytes);
  }
  // A valid report of one group "g1" with the duplicate /u/b.txt.
  void write_report() const {
    write("01_Reports/quillmere_report.json", report_text("/u/a.txt", "/u/b.txt", "/u/~lock"));
  }

 private:
  std::string path_;
};
}  // namespace quillmere::fuzz
