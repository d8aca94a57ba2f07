/*
 * Feeds small JSON bodies to the request readers and compares the resulting fields, or the error,
 * with what is expected. Most tests walk a table of cases and name the current one through
 * SCOPED_TRACE, since a failure inside the loop would otherwise not tell which row it came from.
 * The folder check depends on real files and permissions, so its test builds a small tree first
 * and then asks without root's rights.
 */
#include "web/scan_request.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "foundation/settings.h"
#include "support/as_nobody.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
// Taken from the settings so that the expected paths hold whatever account runs the tests.
const std::string& home() { return settings().home; }

TEST(ScanRequestTest, FoldersDropBlankItemsAndKeepTheOthersAsSent) {
  const ScanRequest request = scan_request_from_body(Json::parse(R"({
    "folders": ["", "   ", "\t\u00a0", "/data/a ", "~/Pictures", " ~/Music", "~"],
    "excludes": ["~/Downloads/old", " "]})"));
  const std::vector<std::string> folders = {"/data/a ", home() + "/Pictures", " ~/Music", home()};
  EXPECT_EQ(request.folders, folders);
  EXPECT_EQ(request.excludes, std::vector<std::string>{home() + "/Downloads/old"});
  EXPECT_FALSE(request.include_hidden);
  EXPECT_FALSE(request.output_root);
}

TEST(ScanRequestTest, AnEmptyBodyAsksForTheDefaults) {
  const ScanRequest request = scan_request_from_body(Json::object());
  EXPECT_TRUE(request.folders.empty());
  EXPECT_TRUE(request.excludes.empty());
  EXPECT_FALSE(request.include_hidden);
}

TEST(ScanRequestTest, IncludeHiddenCountsByTruthiness) {
  struct Case { const char* value; bool hidden; };
  // The values are JSON source, so "false" is the boolean while R"("false")" is a text, which is
  // true because it is not empty. Between them the rows reach each kind of value that JSON can
  // hold.
  const Case cases[] = {{"false", false}, {"null", false}, {"0", false}, {"0.0", false},
                        {R"("")", false}, {"[]", false},   {"{}", false}, {"true", true},
                        {R"("false")", true}, {R"("0")", true}, {"1", true}, {"-1", true},
                        {"0.5", true},    {"[0]", true},  {R"({"a": 0})", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const Json body = Json::parse(std::string(R"({"include_hidden": )") + c.value + "}");
    EXPECT_EQ(scan_request_from_body(body).include_hidden, c.hidden);
  }
}

TEST(ScanRequestTest, ListsThatAreNotArraysOfTextsAreRefusedByName) {
  struct Case { const char* body; const char* message; };
  // One wrong item spoils the whole list, as ["/data", 3] shows, and null is refused although
  // leaving the member out is allowed.
  const Case cases[] = {
      {R"({"folders": "/data"})", "The member folders must be an array of texts."},
      {R"({"folders": ["/data", 3]})", "The member folders must be an array of texts."},
      {R"({"folders": null})", "The member folders must be an array of texts."},
      {R"({"excludes": {"a": "/x"}})", "The member excludes must be an array of texts."},
      {R"({"excludes": [["/x"]]})", "The member excludes must be an array of texts."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    try {
      scan_request_from_body(Json::parse(c.body));
      // Without this a call that throws nothing would pass unnoticed. An exception of another type
      // leaves the handler below and fails the test too.
      ADD_FAILURE() << "no error";
    } catch (const ValidationError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(ScanRequestTest, AnUnknownUsersHomeIsAValidationError) {
  // The outer braces become an object and the inner ones an array with one text, as in {"folders":
  // ["~no_such_user_quillmere/x"]}.
  const Json body = {{"folders", {"~no_such_user_quillmere/x"}}};
  EXPECT_THROW(scan_request_from_body(body), ValidationError);
}

TEST(ScanRequestTest, OutputRootIsTrimmedExpandedOrNone) {
  struct Case { Json value; std::optional<std::string> root; };
  // Blank texts mean no output folder and raise no error; a relative path is kept as it is, not
  // made absolute.
  const Case cases[] = {{"", std::nullopt},
                        {"   ", std::nullopt},
                        {" /data/out ", "/data/out"},
                        {"~/out", home() + "/out"},
                        {" ~/out", home() + "/out"},  // trimmed first, then expanded
                        {"relative/out", "relative/out"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump());
    const Json body = {{"output_root", c.value}};
    EXPECT_EQ(background_scan_request_from_body(body).output_root, c.root);
  }
  EXPECT_FALSE(background_scan_request_from_body(Json::object()).output_root);
}

TEST(ScanRequestTest, OutputRootThatIsNotATextIsRefused) {
  // Null counts as a wrong type here, not as an absent member.
  for (const char* body : {R"({"output_root": null})", R"({"output_root": 5})",
                           R"({"output_root": ["/x"]})"}) {
    SCOPED_TRACE(body);
    try {
      background_scan_request_from_body(Json::parse(body));
      ADD_FAILURE() << "no error";
    } catch (const ValidationError& e) {
      EXPECT_STREQ(e.what(), "The member output_root must be a text.");
    }
  }
  // The synchronous route ignores the member.
  EXPECT_NO_THROW(scan_request_from_body(Json::parse(R"({"output_root": 5})")));
}
class FolderCheckTest : public TempTreeTest {};

// Seen by a user who is not root, for whom permission bits apply.
TEST_F(FolderCheckTest, NamesWhatWouldKeepAScanOutOfAFolder) {
  make_dir("Pictures/2024");
  write("notes.txt", "n");
  make_dir("private");
  symlink("to-pictures", "Pictures");
  // The unprivileged user must be able to pass through the root and Pictures; if either were
  // closed, rows meant to show other outcomes would end in a permission error.
  ASSERT_EQ(::chmod(root().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path("Pictures").c_str(), 0755), 0);
  ASSERT_EQ(::chmod(path("private").c_str(), 0700), 0);  // closed to anyone but root
  struct Case { std::string sent; std::string path; std::string problem; };
  // An empty problem stands for a folder that can be scanned. A path that leads through a file,
  // notes.txt/x, counts as missing, and the unknown "~" name comes back just as it was sent.
  const Case cases[] = {
      {path("Pictres"), path("Pictres"), "This folder does not exist."},
      {path("notes.txt/x"), path("notes.txt/x"), "This folder does not exist."},
      {path("notes.txt"), path("notes.txt"), "This is a file, not a folder."},
      {path("private"), path("private"),
       "This folder cannot be read: [Errno 13] Permission denied: '" + path("private") + "'"},
      {path("to-pictures/"), path("Pictures"), ""},  // resolved, as the scan resolves it
      {path("Pictures/../Pictures/2024"), path("Pictures/2024"), ""},
      {"~nobody-of-this-name/x", "~nobody-of-this-name/x", "This folder does not exist."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    const std::string seen = run_unprivileged([&] {
      // Path and problem are joined with a bar into the one text that the callback returns, so a
      // single comparison covers both.
      const FolderCheck check = check_folder_from_body(Json{{"path", c.sent}});
      return check.path + "|" + check.problem.value_or("");
    });
    EXPECT_EQ(seen, c.path + "|" + c.problem);
  }
  // Only the path is compared, and it has been resolved, so this expects the home folder in the
  // settings to be free of links.
  EXPECT_EQ(check_folder_from_body(Json{{"path", "~"}}).path, home());
}

TEST(ScanRequestTest, AFolderCheckNeedsATextPath) {
  // A body without a usable text throws, in contrast to a folder that is missing or closed, which
  // is reported in the result.
  for (const char* body : {"{}", R"({"path": 3})", R"({"path": null})", R"({"path": "  "})"}) {
    SCOPED_TRACE(body);
    EXPECT_THROW(check_folder_from_body(Json::parse(body)), ValidationError);
  }
}
}  // namespace
}  // namespace quillmere
