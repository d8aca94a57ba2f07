#include "detection/names.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <set>

namespace quillmere {
TEST(NormalizeNameTest, StripsTrailingCopyMarkers) {
  struct Case {
    const char* name;
    const char* normalized;
  };
  const Case cases[] = {
      {"Report (1).pdf", "report"},
      {"photo copy 2.jpg", "photo"},
      {"My_File-version copy.txt", "my file version"},
      {"IMG_1234 copy (2).JPG", "img 1234"},
      {"Budget 2024 duplicate 3.xlsx", "budget 2024"},
      {"notes copy copy.txt", "notes"},
      {"a (1) copy (2).txt", "a"},
      {"Invoice_2023-final copy(2).pdf", "invoice 2023 final"},
      {"Holiday (1) (2).jpg", "holiday"},
      {"file  copy   3.txt", "file"},
      {"Copy.txt", "copy"},
      {"Copy of report.docx", "copy of report"},
      {".hidden copy", ".hidden"},
      {"archive.tar.gz", "archive.tar"},
      {"report.", "report."},
      {"(1).pdf", ""},
      // Only trailing words after whitespace are markers.
      {"notes copy", "notes"},
      {"notescopy.txt", "notescopy"},
      {"copy notes.txt", "copy notes"},
      {"notes_copy.txt", "notes"},
      {"notes duplicate.txt", "notes"},
      {"notes copy2.txt", "notes copy2"},
      {"notes copy 2 3.txt", "notes copy 2 3"},
      {"notes version  copy.txt", "notes version"},
      {"notes version copy copy.txt", "notes version"},
      {"version copy.txt", "version"},  // the word itself is not preceded by whitespace
      // Brackets: leading zeros, square or mixed kinds; anything but digits inside stays.
      {"report (01).txt", "report"},
      {"report [7].txt", "report"},
      {"report (3].txt", "report"},
      {"report (1a).txt", "report (1a)"},
      {"report ().txt", "report ()"},
      {"report (1) final.txt", "report (1) final"},
      {"(1) report.txt", "(1) report"},
      {"report((1)).txt", "report((1))"},
      {"report(1)", "report"},
      // Whitespace of the whole set collapses and trims; other separators stay.
      {"  a\t\tb\xe3\x80\x80(2)\xc2\xa0", "a b"},
      {"a\xe2\x80\x8b copy.txt", "a\xe2\x80\x8b"},  // U+200B is not whitespace
      {"a\xe2\x80\xaf copy.txt", "a"},              // U+202F is
      {"a\x1c copy", "a"},
      {"___.txt", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_name(c.name), c.normalized);
  }
}

TEST(NormalizeNameTest, UsesUnicodeCaseMappingAndDigits) {
  struct Case {
    const char* name;
    const char* normalized;
  };
  const Case cases[] = {
      // Final sigma in context: the last capital sigma of a word becomes the final form.
      {"\xce\x9f\xce\x94\xce\x9f\xce\xa3.txt", "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},
      {"\xce\xa3\xce\x91 \xce\xa3.txt", "\xcf\x83\xce\xb1 \xcf\x83"},  // a lone sigma is not final
      // One character becoming two: U+0130 gives "i" and U+0307.
      {"\xc4\xb0STANBUL.txt", "i\xcc\x87stanbul"},
      {"\xc3\x84RGER (2).txt", "\xc3\xa4rger"},
      {"\xe2\x84\xaa.txt", "k"},  // KELVIN SIGN lower-cases to ASCII
      // Arabic-Indic, Devanagari and full-width digits are digits.
      {"report (\xd9\xa1\xd9\xa2).pdf", "report"},
      {"report copy \xe0\xa5\xa9.pdf", "report"},
      {"report [\xef\xbc\x91].pdf", "report"},
      // Superscript two is a number but not a decimal digit.
      {"report (\xc2\xb2).pdf", "report (\xc2\xb2)"},
      // Beyond the Basic Multilingual Plane: mathematical bold digit one.
      {"\xf0\x9f\x93\xb7 (\xf0\x9d\x9f\x8f).jpg", "\xf0\x9f\x93\xb7"},
      // Invalid UTF-8 reads as U+FFFD and never fails.
      {"bad\xff copy.txt", "bad\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(normalize_name(c.name), c.normalized);
  }
}

// A name stored decomposed (NFD, as some volumes store names) reads as the same name composed.
TEST(NormalizeNameTest, ComposedAndDecomposedNamesAreOneName) {
  const std::string composed = normalize_name("Caf\u00e9 R\u00e9sum\u00e9 (2).pdf");
  EXPECT_EQ(composed, "caf\u00e9 r\u00e9sum\u00e9");
  EXPECT_EQ(normalize_name("Cafe\u0301 Re\u0301sume\u0301 (2).pdf"), composed);
  EXPECT_EQ(normalize_name("CAFE\u0301 copy.txt"), "caf\u00e9");
  EXPECT_EQ(name_similarity(normalize_name("Cafe\u0301.jpg"), normalize_name("Caf\u00e9s.jpg")),
            name_similarity("caf\u00e9", "caf\u00e9s"));
}

TEST(NameSimilarityTest, ScoresTheWorkedExamples) {
  struct Case {
    const char* left;
    const char* right;
    int score;
  };
  const Case cases[] = {
      {"report", "report", 100},
      {"report", "reports", 92},
      {"invoice 2023", "invoice 2024", 92},
      {"photo", "photos", 91},
      {"notes", "note", 89},
      {"img 1234", "img 1235", 88},
      {"budget", "budget 2", 86},
      {"", "", 100},
      {"abc", "", 0},
      {"", "abc", 0},
      {"aba", "bca", 33},
      {"bca", "aba", 67},
      {"abcd", "bcda", 75},
      {"a", "b", 0},
      // Code points, not bytes: one accented letter against another is one mismatch.
      {"caf\xc3\xa9", "caf\xc3\xa8", 75},
      // Exact halves round to even: 2*1/8 = 0.25 gives 25, 2*1/16 * 100 = 12.5 gives 12.
      {"ab", "cdea", 33},
      {"a", "abcdefghijklmno", 12},
      {"abc", "abcdefghijklm", 38},
      {"a", "abc", 50},
      {"abc", "abcdefghijklmnopqrstu", 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.left) + " | " + c.right);
    EXPECT_EQ(name_similarity(c.left, c.right), c.score);
  }
}

TEST(NameSimilarityTest, PopularCodePointsOfLongRightTextsSeedNoMatch) {
  std::string ab, ba;
  for (int n = 0; n < 99; ++n) {
    ab += "ab";
    ba += "ba";
  }
  EXPECT_EQ(name_similarity(ab, ba), 99);  // 198 code points: nothing is popular
  ab += "ab";
  ba += "ba";
  EXPECT_EQ(name_similarity(ab, ba), 0);    // 200: both letters are popular
  EXPECT_EQ(name_similarity(ab, ab), 100);  // the extension reaches over popular code points
  const std::string long_name(5000, 'x');
  EXPECT_EQ(name_similarity(long_name, long_name), 100);
  EXPECT_EQ(name_similarity(long_name, long_name + "y"), 100);  // 9999.9... rounds to 100
}

namespace {
// The gestalt ratio straight from its definition: every run compared position by position.
int brute_force_similarity(const std::u32string& a, const std::u32string& b,
                           bool popular_rule = true) {
  std::set<char32_t> popular;
  if (popular_rule && b.size() >= 200) {
    std::map<char32_t, std::size_t> counts;
    for (const char32_t c : b) ++counts[c];
    for (const auto& [c, count] : counts) {
      if (count > b.size() / 100 + 1) popular.insert(c);
    }
  }
  std::size_t matched = 0;
  struct Window {
    std::size_t alo, ahi, blo, bhi;
  };
  std::vector<Window> windows = {{0, a.size(), 0, b.size()}};
  while (!windows.empty()) {
    const Window w = windows.back();
    windows.pop_back();
    std::size_t best_i = w.alo, best_j = w.blo, best_k = 0;
    for (std::size_t i = w.alo; i < w.ahi; ++i) {
      for (std::size_t j = w.blo; j < w.bhi; ++j) {
        std::size_t k = 0;
        while (i + k < w.ahi && j + k < w.bhi && a[i + k] == b[j + k] && !popular.count(b[j + k]))
          ++k;
        if (k > best_k) {  // strictly longer: the first found, smallest i then j, stays
          best_i = i;
          best_j = j;
          best_k = k;
        }
      }
    }
    while (best_i > w.alo && best_j > w.blo && a[best_i - 1] == b[best_j - 1]) {
      --best_i;
      --best_j;
      ++best_k;
    }
    while (best_i + best_k < w.ahi && best_j + best_k < w.bhi &&
           a[best_i + best_k] == b[best_j + best_k]) {
      ++best_k;
    }
    if (best_k == 0) continue;
    matched += best_k;
    if (w.alo < best_i && w.blo < best_j) windows.push_back({w.alo, best_i, w.blo, best_j});
    if (best_i + best_k < w.ahi && best_j + best_k < w.bhi) {
      windows.push_back({best_i + best_k, w.ahi, best_j + best_k, w.bhi});
    }
  }
  const std::size_t total = a.size() + b.size();
  if (total == 0) return 100;
  const double ratio = 2.0 * static_cast<double>(matched) / static_cast<double>(total);
  return static_cast<int>(std::nearbyint(ratio * 100.0));
}

std::u32string random_text(std::mt19937& random, std::size_t length,
                           const std::u32string& alphabet) {
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::u32string text;
  for (std::size_t k = 0; k < length; ++k) text.push_back(alphabet[pick(random)]);
  return text;
}

// A copy of `text` with a few code points changed, dropped or inserted, as names of copies are.
std::u32string mutated(std::mt19937& random, std::u32string text, const std::u32string& alphabet) {
  std::uniform_int_distribution<int> edits(0, 4);
  for (int n = edits(random); n > 0; --n) {
    const std::size_t at =
        text.empty() ? 0 : std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(random);
    switch (std::uniform_int_distribution<int>(0, 2)(random)) {
      case 0:
        if (!text.empty()) text[at] = random_text(random, 1, alphabet)[0];
        break;
      case 1:
        if (!text.empty()) text.erase(at, 1);
        break;
      default:
        text.insert(at, random_text(random, 1, alphabet));
    }
  }
  return text;
}
}  // namespace

TEST(NameSimilarityTest, AgreesWithTheDefinitionOnRandomPairs) {
  std::mt19937 random(20240501);
  // The last alphabet mixes a frequent letter with many rare ones, so that in long texts only
  // some code points are popular.
  std::u32string mixed(40, U'a');
  for (char32_t c = 0x4e00; c < 0x4e00 + 120; ++c) mixed.push_back(c);
  const std::u32string alphabets[] = {
      U"ab", U"abc ", U"abcdefghij 0123456789()_", U"a\u00e9\u03c3\u0661\U0001F4F7 ", mixed,
  };
  int long_pairs_where_popular_matters = 0;
  for (int round = 0; round < 6000; ++round) {
    SCOPED_TRACE(round);
    const std::u32string& alphabet = alphabets[round % 5];
    // Mostly short names; every eleventh pair is long enough for the popular rule.
    const bool long_pair = round % 11 == 0;
    const std::size_t length = long_pair
                                   ? std::uniform_int_distribution<std::size_t>(190, 320)(random)
                                   : std::uniform_int_distribution<std::size_t>(0, 40)(random);
    const std::u32string left = random_text(random, length, alphabet);
    const std::u32string right =
        round % 3 == 0 ? random_text(random, length, alphabet) : mutated(random, left, alphabet);
    const int expected = brute_force_similarity(left, right);
    ASSERT_EQ(name_similarity(left, right), expected)
        << "lengths " << left.size() << " and " << right.size();
    if (right.size() >= 200 && expected != brute_force_similarity(left, right, false)) {
      ++long_pairs_where_popular_matters;
    }
  }
  EXPECT_GT(long_pairs_where_popular_matters, 0);
}

TEST(NameSimilarityTest, Utf8AndCodePointFormsAgree) {
  const char* names[] = {"r\xc3\xa9sum\xc3\xa9 copy", "r\xc3\xa9sum\xc3\xa8", "\xf0\x9f\x93\xb7 1",
                         "bad\xff"};
  for (const char* left : names) {
    for (const char* right : names) {
      EXPECT_EQ(name_similarity(left, right),
                name_similarity(decode_utf8(left), decode_utf8(right)));
    }
  }
  EXPECT_EQ(decode_utf8("a\xc3\xa9\xff\xe2\x82"), U"a\u00e9\ufffd\ufffd");
}
}  // namespace quillmere
