// The static route's path check, over a static folder with files, a sub-folder, links that lead
// inside and outside it and a loop of links. Property: every answer is one of the files inside
// the static folder, or a 400 or 404 refusal.
#include <unistd.h>
#include <string>
#include "fuzz_support.h"
#include "web/static_files.h"

using namespace quillmere;

namespace {
struct Tree {
  std::string root;        // holds static/ and secret/
  std::string static_dir;  // resolved
};

const Tree& tree() {
  static const Tree made = [] {
    Tree t{fuzz::work_folder() + "/tree", ""};
    fuzz::write_file(t.root + "/static/app.css", "body {}");
    fuzz::write_file(t.root + "/static/js/app.js", "export {};");
    fuzz::write_file(t.root + "/secret/key.txt", "secret");
    fuzz::write_file(t.root + "/static_sibling.css", "sibling");
    ::symlink("../secret/key.txt", (t.root + "/static/leak.txt").c_str());
    ::symlink("../secret", (t.root + "/static/out").c_str());
    ::symlink("js/app.js", (t.root + "/static/inside.js").c_str());
    ::symlink("loop_b", (t.root + "/static/loop_a").c_str());
    ::symlink("loop_a", (t.root + "/static/loop_b").c_str());
    t.static_dir = fuzz::real_path(t.root + "/static");
    // Relative paths that escape the folder resolve from here.
    if (::chdir((t.root + "/static/js").c_str()) != 0) fuzz::fail("chdir", __FILE__, __LINE__, t.root);
    return t;
  }();
  return made;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Tree& t = tree();
  const std::string rest(fuzz::text_of(data, size));
  // A request path never holds a NUL byte: the head parser refuses it first.
  if (rest.find('\0') != std::string::npos) return 0;
  const Response answer = static_file_response("/static/" + rest, t.static_dir);
  const int status = static_cast<int>(answer.status);
  if (status == 400 || status == 404) return 0;
  FUZZ_CHECK(status == 200, std::to_string(status) + " for " + rest);
  // The path resolves as the real-path walk does, ".." applied to what is missing too, so the
  // file is known by its bytes: each file of the tree holds a text of its own.
  FUZZ_CHECK(answer.body == "body {}" || answer.body == "export {};", rest + " -> " + answer.body);
  return 0;
}
