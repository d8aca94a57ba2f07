// The preview routes of the real program on a scan laid out in its home folder.
#include <filesystem>
#include <optional>
#include <gtest/gtest.h>
#include "foundation/json_writer.h"
#include "support/http_client.h"
#include "support/scan_fixture.h"
#include "support/server_process.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
// Three groups of two equal files are laid out by hand in the home folder: an image, a text and a
// video. The tests ask the two preview routes about these paths.
class PreviewRoutesTest : public TempTreeTest {
 protected:
  void SetUp() override {
    TempTreeTest::SetUp();
    // The name holds double quotes, spaces and a non-ASCII letter, which the JSON answer and the
    // download header have to rewrite. The content is one byte 0x89 and 14 ASCII characters, hence
    // the 15 bytes expected below.
    photo_ = write("home/Downloads/photo \"best\" zo\u00eb.png", "\x89PNG same photo");
    photo_copy_ = write("home/Desktop/photo copy.png", "\x89PNG same photo");
    // 24575 ASCII bytes, then "é" (two bytes) across the snippet's end, then more text.
    notes_ = write("home/Downloads/notes.txt",
                   std::string(24575, 'a') + "\u00e9" + std::string(30000 - 24577, 'b'));
    notes_copy_ = write("home/Desktop/notes.txt", read("home/Downloads/notes.txt"));
    movie_ = write("home/Downloads/movie.mp4", std::string(600000, 'm'));  // three pieces
    movie_copy_ = write("home/Desktop/movie.mp4", read("home/Downloads/movie.mp4"));
    scan_ = write_scan(path("home"),
                       {{photo_, photo_copy_}, {notes_, notes_copy_}, {movie_, movie_copy_}});
    server_.emplace(EnvironmentChanges{{"HOME", path("home")}});
  }

  // Without a scan_id the fixture's scan is asked for; a given one is sent as it is, so a blank
  // can be tested too. Both values are encoded, as the paths hold characters that would break the
  // query.
  HttpAnswer get(const std::string& route, const std::string& requested,
                 const std::optional<std::string>& scan_id = std::nullopt) {
    const std::string query = "?scan_id=" + query_encoded(scan_id.value_or(scan_.scan_id)) +
                              "&path=" + query_encoded(requested);
    return http_get(server_->port(), route + query);
  }
  HttpAnswer metadata(const std::string& requested) { return get("/api/file-preview", requested); }
  HttpAnswer content(const std::string& requested) {
    return get("/api/file-preview/content", requested);
  }

  std::string photo_, photo_copy_, notes_, notes_copy_, movie_, movie_copy_;
  ScanFixture scan_;
  std::optional<ServerProcess> server_;
};

Json coded(const char* code, const std::string& message) {
  return {{"error", code}, {"message", message}};
}
}  // namespace

TEST_F(PreviewRoutesTest, DescribesAnImageAndServesItSandboxed) {
  const HttpAnswer answer = metadata(photo_);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.json(), Json({{"name", "photo \"best\" zo\u00eb.png"},
                                 {"path", photo_},
                                 {"size_bytes", 15},
                                 {"size_label", "15 B"},
                                 {"content_type", "image/png"},
                                 {"kind", "image"},
                                 {"can_inline", true},
                                 {"snippet", ""}}));
  // The parsed name above would be equal either way, so the escape is looked for in the raw body.
  EXPECT_NE(answer.body.find("zo\\u00eb"), std::string::npos);  // non-ASCII as an escape

  const HttpAnswer bytes = content(photo_);
  EXPECT_EQ(bytes.status, 200);
  EXPECT_EQ(bytes.body, "\x89PNG same photo");
  // The first two headers are left out; the rest are compared as a list, so order and repetition
  // count as well.
  const std::vector<std::pair<std::string, std::string>> headers(bytes.headers.begin() + 2,
                                                                 bytes.headers.end());
  // The file name is sent twice. The plain form must stay ASCII and inside its double quotes, so a
  // double quote becomes a single one and the two bytes of ë become one underscore. The filename*
  // form keeps the real name in percent-encoded UTF-8: a space as %20, a double quote as %22, ë as
  // %C3%AB.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"X-Content-Type-Options", "nosniff"},
      {"Content-Type", "image/png"},
      {"Content-Disposition",
       "inline; filename=\"photo 'best' zo_.png\"; "
       "filename*=UTF-8''photo%20%22best%22%20zo%C3%AB.png"},
      {"Content-Length", "15"},
      {"Content-Security-Policy", "sandbox"}};
  EXPECT_EQ(headers, expected);
}

TEST_F(PreviewRoutesTest, StreamsALargeFileWhole) {
  const HttpAnswer answer = content(movie_);
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.header("Content-Type"), "video/mp4");
  EXPECT_EQ(answer.header("Content-Length"), "600000");
  EXPECT_EQ(answer.body, std::string(600000, 'm'));
}

TEST_F(PreviewRoutesTest, TextSnippetEndsWithReplacementWhenCutInsideACharacter) {
  const HttpAnswer answer = metadata(notes_);
  EXPECT_EQ(answer.status, 200);
  const Json preview = answer.json();
  EXPECT_EQ(preview["kind"], "text");
  EXPECT_EQ(preview["can_inline"], false);
  EXPECT_EQ(preview["size_bytes"], 30000);
  EXPECT_EQ(preview["size_label"], "29.3 KB");
  // The snippet takes the first 24576 bytes: 24575 letters and 0xC3, the first half of é. That
  // lone byte cannot be decoded and turns into one U+FFFD; none of the b's after it appear.
  EXPECT_EQ(preview["snippet"], std::string(24575, 'a') + "\ufffd");

  // A file that the metadata describes with can_inline false is refused by the content route, so
  // the two must agree.
  const HttpAnswer refused = content(notes_);
  EXPECT_EQ(refused.status, 415);
  EXPECT_EQ(refused.json(), coded("unsupported_preview",
                                  "Inline preview is not available for this file type."));
}

TEST_F(PreviewRoutesTest, RefusesWhatIsNotAFileOfTheScan) {
  write("home/Downloads/other.png", "not scanned");
  const std::string report = scan_.review_folder + "/01_Reports/quillmere_report.json";
  struct Case {
    const char* name;
    std::string requested;
    std::optional<std::string> scan_id;
    int status;
    Json answer;
  };
  const Json required = coded("invalid_request", "scan_id and path are required.");
  // The rows show the order of the checks. A path that is both missing and outside the scan gets
  // 404, so existence is tested before membership; the log folder counts as part of the scan and
  // fails only as not being a regular file. In the last row the blanks are trimmed and ~ becomes
  // HOME, which gives the path of the scanned photo copy.
  const Case cases[] = {
      {"no path", "", std::nullopt, 400, required},
      {"blank scan id", photo_, " ", 400, required},
      {"unknown scan", photo_, "2020-01-01_00-00-00", 404, coded("not_found", "Scan not found.")},
      {"nowhere, even outside the scan", "/nowhere/x.png", std::nullopt, 404,
       coded("not_found", "Path does not exist: /nowhere/x.png")},
      {"not scanned", path("home/Downloads/other.png"), std::nullopt, 400,
       coded("invalid_request", "Path is not part of this Quillmere scan or vault.")},
      {"a folder of the review folder", scan_.review_folder + "/04_Logs", std::nullopt, 400,
       coded("invalid_request", "Preview is available only for regular files.")},
      {"home-relative, with blanks", "  ~/Desktop/photo copy.png ", std::nullopt, 200, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* route : {"/api/file-preview", "/api/file-preview/content"}) {
      SCOPED_TRACE(route);
      const HttpAnswer answer = get(route, c.requested, c.scan_id);
      EXPECT_EQ(answer.status, c.status);
      // The routes refuse alike but succeed differently, one with JSON and the other with the
      // file's bytes, so a success is checked by status alone.
      if (c.status != 200) EXPECT_EQ(answer.json(), c.answer);
    }
  }
  // The report of the review folder is itself previewable, as text.
  EXPECT_EQ(metadata(report).json()["kind"], "text");

  // The server found this scan when it started, yet the answer follows the file: a preview goes
  // back to the report on disk. These steps spoil the report and so come last.
  std::filesystem::rename(report, report + ".away");
  EXPECT_EQ(metadata(photo_).json(), coded("not_found", "Quillmere report not found: " + report));
  // A text that breaks off is not JSON and counts as a bad request. The next report does parse,
  // but its group lacks what a preview needs, and both routes call that preview_failed.
  write(report, "{\"groups\": ");
  EXPECT_EQ(metadata(photo_).status, 400);
  write(report, R"({"groups": [{"actual": {}}]})");
  const HttpAnswer unexpected = metadata(photo_);
  EXPECT_EQ(unexpected.status, 500);
  EXPECT_EQ(unexpected.json().at("error"), "preview_failed");
  EXPECT_EQ(content(photo_).json().at("error"), "preview_failed");
}
// A real scan of real files, reviewed through the action routes: the preview follows a
// duplicate into the vault, back out on restore, and reports it gone after a purge.
class PreviewAfterVaultActionsTest : public TempTreeTest {
 protected:
  void SetUp() override {
    TempTreeTest::SetUp();
    write("data/Downloads/sunset.png", "\x89PNG the same sunset");
    write("data/Pictures/sunset.png", "\x89PNG the same sunset");
    server_.emplace(EnvironmentChanges{{"HOME", root()}});
    const HttpAnswer scan =
        http_post(server_->port(), "/api/scan", Json({{"folders", {path("data")}}}).dump());
    ASSERT_EQ(scan.status, 200) << scan.body;
    scan_id_ = scan.json()["scan"]["scan_id"];
  }

  // A failed action is recorded but does not end the test, as ASSERT cannot be used in a function
  // that returns a value; callers therefore assert on the counts they get back.
  Json action(const std::string& name, const std::string& body = "{}") {
    const HttpAnswer answer =
        http_post(server_->port(), "/api/scan/" + scan_id_ + "/" + name, body);
    EXPECT_EQ(answer.status, 200) << answer.body;
    return answer.json();
  }
  HttpAnswer get(const std::string& route, const std::string& requested) {
    return http_get(server_->port(), route + "?scan_id=" + query_encoded(scan_id_) +
                                         "&path=" + query_encoded(requested));
  }

  std::optional<ServerProcess> server_;
  std::string scan_id_;
};

TEST_F(PreviewAfterVaultActionsTest, FollowsAMovedDuplicateUntilItIsPurged) {
  action("approve-confirmed");
  const Json moved = action("move-approved")["move"];
  ASSERT_EQ(moved["moved_count"], 1);
  const std::string duplicate = moved["moved"][0]["original_path"];
  const std::string vault_copy = moved["moved"][0]["vault_path"];
  ASSERT_FALSE(exists(duplicate));

  // The client goes on asking with the original path; the answer names the place where the file
  // lies now.
  const HttpAnswer in_vault = get("/api/file-preview", duplicate);
  EXPECT_EQ(in_vault.status, 200);
  EXPECT_EQ(in_vault.json()["path"], vault_copy);
  EXPECT_EQ(in_vault.json()["name"], "sunset.png");
  EXPECT_EQ(in_vault.json()["kind"], "image");
  const HttpAnswer bytes = get("/api/file-preview/content", duplicate);
  EXPECT_EQ(bytes.status, 200);
  EXPECT_EQ(bytes.body, "\x89PNG the same sunset");

  ASSERT_EQ(action("restore")["restore"]["restored_count"], 1);
  EXPECT_EQ(get("/api/file-preview", duplicate).json()["path"], duplicate);  // back in place

  // A restored group can be approved and moved again, which puts the duplicate back in the vault
  // for the purge.
  action("approve-confirmed");
  ASSERT_EQ(action("move-approved")["move"]["moved_count"], 1);
  const Json purged = action("purge-vault", R"({"confirmation_phrase": "VCLOLDZLA NLNPI"})");
  ASSERT_EQ(purged["purge"]["purged_count"], 1);
  // With neither the original nor the vault copy left, the message names the path that was asked
  // for, not the one in the vault.
  for (const char* route : {"/api/file-preview", "/api/file-preview/content"}) {
    SCOPED_TRACE(route);
    const HttpAnswer gone = get(route, duplicate);
    EXPECT_EQ(gone.status, 404);
    EXPECT_EQ(gone.json(), coded("not_found", "Path does not exist: " + duplicate));
  }
}
}  // namespace quillmere
