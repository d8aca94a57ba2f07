// Speed of the name signals on typical file names: normalize_name runs once per scanned file,
// name_similarity once per candidate pair of grouping.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "detection/names.h"
#include "detection/ranking.h"

namespace {
// Names as they are found in Downloads and Desktop folders, 10 to 40 code points.
const std::vector<std::string>& sample_names() {
  static const std::vector<std::string> names = {
      "Report (1).pdf",
      "IMG_1234 copy (2).JPG",
      "Invoice_2023-final copy(2).pdf",
      "Budget 2024 duplicate 3.xlsx",
      "Screenshot 2024-05-01 at 10.20.30.png",
      "quarterly-results-presentation-v2.pptx",
      "R\xc3\xa9sum\xc3\xa9 Ana Garc\xc3\xad"
      "a copy.docx",
      "\xce\x9f\xce\xb4\xce\xb7\xce\xb3\xcf\x8c\xcf\x82 "
      "\xce\xa4\xce\x91\xce\xa7\xce\x99\xce\x94\xce\x99\xce\x9f\xce\xa5.pdf",
      "holiday photos album 2023 (3).zip",
      "meeting notes 2024-05-01.txt",
  };
  return names;
}

void BM_NormalizeName(benchmark::State& state) {
  const auto& names = sample_names();
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quillmere::normalize_name(names[k]));
    k = (k + 1) % names.size();
  }
}
BENCHMARK(BM_NormalizeName);

void BM_NameSimilarity(benchmark::State& state) {
  std::vector<std::string> normalized;
  for (const std::string& name : sample_names())
    normalized.push_back(quillmere::normalize_name(name));
  // Each name against a near copy of itself (the pairs grouping scores) and against the next.
  std::vector<std::pair<std::string, std::string>> pairs;
  for (std::size_t k = 0; k < normalized.size(); ++k) {
    std::string near_copy = normalized[k];
    near_copy.back() = near_copy.back() == 'x' ? 'y' : 'x';
    pairs.emplace_back(normalized[k], near_copy);
    pairs.emplace_back(normalized[k], normalized[(k + 1) % normalized.size()]);
  }
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quillmere::name_similarity(pairs[k].first, pairs[k].second));
    k = (k + 1) % pairs.size();
  }
}
BENCHMARK(BM_NameSimilarity);

// The worst case the popular rule guards: names of 255 code points.
void BM_NameSimilarityLong(benchmark::State& state) {
  std::string left, right;
  for (int k = 0; k < 255; ++k) {
    left.push_back(static_cast<char>('a' + k * 7 % 26));
    right.push_back(static_cast<char>('a' + (k * 7 + k / 50) % 26));
  }
  for (auto _ : state) benchmark::DoNotOptimize(quillmere::name_similarity(left, right));
}
BENCHMARK(BM_NameSimilarityLong);

void BM_OriginalityScore(benchmark::State& state) {
  const auto& names = sample_names();
  std::size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(quillmere::originality_score(names[k]));
    k = (k + 1) % names.size();
  }
}
BENCHMARK(BM_OriginalityScore);
}  // namespace

BENCHMARK_MAIN();
