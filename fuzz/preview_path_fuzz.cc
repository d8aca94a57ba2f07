// The preview's path check, over a review folder whose report names files of a user folder and
// whose restore map names a file moved to the vault, beside files that nothing names. Property:
// every answer is a regular file that the system opens inside the review folder or at a path the
// report or the map names, or one of the documented refusals.
#include <unistd.h>
#include <set>
#include <string>
#include "foundation/errors.h"
#include "foundation/json_writer.h"
#include "fuzz_support.h"
#include "web/file_preview.h"

using namespace quillmere;

namespace {
struct Tree {
  std::string root;
  std::string review_folder;        // resolved
  std::set<std::string> named;      // the resolved paths the report and map name
};

const Tree& tree() {
  static const Tree made = [] {
    Tree t;
    t.root = fuzz::work_folder() + "/tree";
    const std::string user = t.root + "/user";
    const std::string review = t.root + "/Quillmere_Review_2024-05-01_10-20-30";
    for (const char* name : {"a.txt", "b.txt", "~lock", "unnamed.txt"}) {
      fuzz::write_file(user + "/" + name, name);
    }
    fuzz::write_file(t.root + "/secret/key.txt", "secret");
    fuzz::write_file(review + "/03_Quillmere_Vault/g1/c.txt", "moved");
    ::symlink("../secret/key.txt", (user + "/leak.txt").c_str());
    ::symlink("../secret", (user + "/out").c_str());
    ::symlink("../secret/key.txt", (review + "/leak.txt").c_str());
    fuzz::write_file(review + "/01_Reports/quillmere_report.json",
                     fuzz::report_text(user + "/a.txt", user + "/b.txt", user + "/~lock"));
    Json map = Json::object();
    map["entries"] = Json::array({Json{{"original_path", user + "/c.txt"},
                                       {"vault_path", review + "/03_Quillmere_Vault/g1/c.txt"},
                                       {"status", "moved"}}});
    fuzz::write_file(review + "/05_Restore_Map/restore_map.json", json_text(map));
    t.review_folder = fuzz::real_path(review);
    for (const char* name : {"a.txt", "b.txt", "~lock"}) t.named.insert(fuzz::real_path(user + "/" + name));
    t.named.insert(fuzz::real_path(review + "/03_Quillmere_Vault/g1/c.txt"));
    ::setenv("HOME", user.c_str(), 1);
    if (::chdir(user.c_str()) != 0) fuzz::fail("chdir", __FILE__, __LINE__, user);
    return t;
  }();
  return made;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Tree& t = tree();
  if (size == 0) return 0;
  // The first byte picks where the path starts, so that the rest reaches the tree quickly;
  // the query decoder lets any byte through, NUL included.
  static const std::string starts[] = {"", "/", "~/", "~", t.root + "/user/", t.review_folder + "/",
                                       t.root + "/"};
  const std::string requested =
      starts[data[0] % std::size(starts)] + std::string(fuzz::text_of(data + 1, size - 1));
  std::string answer;
  try {
    answer = resolve_preview_path(t.review_folder, requested);
  } catch (const Error&) {  // not found, not part of the scan, no such user, a name too long
    return 0;
  }
  const std::string opened = fuzz::real_path(answer);
  FUZZ_CHECK(opened.starts_with(t.review_folder + "/") || t.named.count(opened),
             requested + " -> " + answer);
  return 0;
}
