/*
 * Tests the static file answers and the guessing of media types. The first fixture test builds a
 * folder with files, links and a neighbour outside it, then runs a table of request paths through
 * static_file_response, checking status and body. The second checks the headers, and the last
 * calls media_type_for on bare names, with no files involved.
 */
#include "web/static_files.h"

#include <gtest/gtest.h>
#include "support/temp_tree.h"
#include "web/media_types.h"

namespace quillmere {
namespace {
// Gives the first header with exactly this name. A missing header and an empty one both give "".
std::string header_value(const Response& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return "";
}
}  // namespace

class StaticFilesTest : public TempTreeTest {};

TEST_F(StaticFilesTest, ServesOnlyRegularFilesInsideTheStaticFolder) {
  const std::string static_dir = make_dir("static");
  write("static/quillmere.css", "body {}");
  write("static/js/api.js", "export {};");
  // Makes "sub" an existing folder, so that its 404 comes from not being a regular file.
  write("static/sub/.keep");
  // Lies beside the static folder and does exist, so the 400 answers below come from its place,
  // not from its absence.
  write("secret.txt", "not for the web");
  symlink("static/inside.css", "quillmere.css");
  symlink("static/outside.txt", "../secret.txt");
  symlink("static/dangling.css", "missing.css");
  // The two links point at each other, so resolving either never reaches a file.
  symlink("static/loop_a", "loop_b");
  symlink("static/loop_b", "loop_a");

  struct Case {
    const char* path;
    http::status status;
    const char* body;
  };
  // In "/static/js/../../secret.txt" the first ".." leads back to the static folder and the second
  // leaves it, hence 400; with a single ".." the path stays inside and is served.
  const Case cases[] = {
      {"/static/quillmere.css", http::status::ok, "body {}"},
      {"/static/js/api.js", http::status::ok, "export {};"},
      {"/static/js/../quillmere.css", http::status::ok, "body {}"},
      {"/static/inside.css", http::status::ok, "body {}"},  // a link that stays inside
      {"/static/../secret.txt", http::status::bad_request, R"({"error": "Invalid static path."})"},
      {"/static/js/../../secret.txt", http::status::bad_request,
       R"({"error": "Invalid static path."})"},
      {"/static/outside.txt", http::status::bad_request, R"({"error": "Invalid static path."})"},
      {"/static//etc/passwd", http::status::bad_request, R"({"error": "Invalid static path."})"},
      {"/static/", http::status::not_found, R"({"error": "Static file not found."})"},
      {"/static/sub", http::status::not_found, R"({"error": "Static file not found."})"},
      {"/static/missing.css", http::status::not_found, R"({"error": "Static file not found."})"},
      {"/static/dangling.css", http::status::not_found, R"({"error": "Static file not found."})"},
      {"/static/loop_a", http::status::not_found, R"({"error": "Static file not found."})"},
      {"/static/quillmere%2Ecss", http::status::not_found,
       R"({"error": "Static file not found."})"},  // not percent-decoded
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Response response = static_file_response(c.path, static_dir);
    EXPECT_EQ(response.status, c.status);
    if (c.status == http::status::ok) {
      EXPECT_EQ(response.body, c.body);
    } else {
      // Errors are compared as parsed JSON, so their spacing does not matter.
      EXPECT_EQ(Json::parse(response.body), Json::parse(c.body));
    }
  }
}

TEST_F(StaticFilesTest, AnswersWithTheMediaTypeAndLength) {
  const std::string static_dir = make_dir("static");
  write("static/logo.SVG", "<svg/>");
  // Zero bytes must count like others: the length is 3, not 0 as for a C string.
  write("static/data.bin", std::string(3, '\0'));
  const Response svg = static_file_response("/static/logo.SVG", static_dir);
  EXPECT_EQ(svg.headers, (std::vector<std::pair<std::string, std::string>>{
                             {"Content-Type", "image/svg+xml"}, {"Content-Length", "6"}}));
  const Response binary = static_file_response("/static/data.bin", static_dir);
  EXPECT_EQ(header_value(binary, "Content-Type"), "application/octet-stream");
  EXPECT_EQ(header_value(binary, "Content-Length"), "3");
}

TEST(MediaTypesTest, GuessesFromTheSuffixInAnyLetterCase) {
  struct Case {
    const char* name;
    const char* type;
  };
  // Only the last suffix counts, so "archive.tar.gz" is gzip, and names without a known suffix
  // fall back to the general binary type.
  const Case cases[] = {
      {"photo.PNG", "image/png"},          {"/a/b/clip.mov", "video/quicktime"},
      {"scan.pdf", "application/pdf"},     {"song.m4a", "audio/mp4"},
      {"notes.md", "text/markdown"},       {"app.mjs", "text/javascript"},
      {"picture.tiff", "image/tiff"},      {"archive.tar.gz", "application/gzip"},
      {".bashrc", "application/octet-stream"},  // a leading dot starts no suffix
      {"README", "application/octet-stream"},   {"file.unknownext", "application/octet-stream"},
      {"dir.png/file", "application/octet-stream"},  // the suffix of the name only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(media_type_for(c.name), c.type);
  }
}
}  // namespace quillmere
