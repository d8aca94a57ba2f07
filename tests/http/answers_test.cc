// How the real program answers: large JSON answers gzip-compressed for clients that accept it,
// the folder check of the scan page, and a scan that met a missing folder saying so.
#include <zlib.h>

#include <gtest/gtest.h>
#include "support/http_client.h"
#include "support/scan_fixture.h"
#include "support/server_process.h"
#include "support/temp_tree.h"

namespace quillmere {
namespace {
// The bytes of one whole gzip member; fails the test on anything else.
std::string inflated(const std::string& gzipped) {
  z_stream stream{};
  // 15 is zlib's largest window and the added 16 makes it accept only a gzip header and trailer,
  // so a bare deflate or zlib stream ends in an error here.
  EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzipped.data()));
  stream.avail_in = static_cast<uInt>(gzipped.size());
  std::string out;
  int status = Z_OK;
  char piece[65536];
  // Each round hands zlib an empty piece and goes on while it reports Z_OK. Input cut short ends
  // the loop with Z_BUF_ERROR instead of spinning, and the check for Z_STREAM_END then fails.
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(piece);
    stream.avail_out = sizeof piece;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(piece, sizeof piece - stream.avail_out);
  }
  EXPECT_EQ(status, Z_STREAM_END);
  // Bytes left over would mean something follows the gzip member in the body.
  EXPECT_EQ(stream.avail_in, 0u);
  inflateEnd(&stream);
  return out;
}

// The server stays empty until serve() is called, so a test can lay out its files first; port()
// must not be called before that.
class AnswersTest : public TempTreeTest {
 protected:
  // With HOME set to the temporary root, "~/Pictures" in a request means a folder of this test's
  // tree.
  void serve() { server_.emplace(EnvironmentChanges{{"HOME", root()}}); }
  int port() const { return server_->port(); }
  std::optional<ServerProcess> server_;
};

TEST_F(AnswersTest, LargeJsonAnswersAreGzippedOnlyForClientsThatAcceptIt) {
  std::vector<std::vector<std::string>> groups;
  // Each name doubles as the content, so the two copies match each other and no other group. 300
  // groups bring the answer past the 65536 bytes asserted below.
  for (int g = 0; g < 300; ++g) {
    const std::string name = "photo " + std::to_string(g) + ".jpg";
    groups.push_back({write("data/a/" + name, name), write("data/b/" + name, name)});
  }
  const ScanFixture scan = write_scan(root(), groups);
  serve();
  const std::string route = "/api/scan/" + scan.scan_id + "/groups";

  const HttpAnswer plain = http_get(port(), route);
  ASSERT_EQ(plain.status, 200);
  ASSERT_GT(plain.body.size(), 65536u);
  EXPECT_EQ(plain.header("Content-Length"), std::to_string(plain.body.size()));
  EXPECT_EQ(plain.header("Content-Encoding"), std::nullopt);
  // The plain form carries Vary too, since a cache must not hand it to clients that asked
  // differently.
  EXPECT_EQ(plain.header("Vary"), "Accept-Encoding");

  const HttpAnswer gzipped = http_get(port(), route, {{"Accept-Encoding", "gzip, deflate, br"}});
  ASSERT_EQ(gzipped.status, 200);
  EXPECT_EQ(gzipped.header("Content-Encoding"), "gzip");
  EXPECT_EQ(gzipped.header("Vary"), "Accept-Encoding");
  EXPECT_EQ(gzipped.header("Content-Length"), std::nullopt);  // the end of the answer is its close
  EXPECT_LT(gzipped.body.size(), plain.body.size() / 4);
  EXPECT_EQ(inflated(gzipped.body), plain.body);

  // A quality of 0 means "not acceptable", so merely finding the word gzip in the header is not
  // enough to compress.
  const HttpAnswer refused = http_get(port(), route, {{"Accept-Encoding", "gzip;q=0, identity"}});
  EXPECT_EQ(refused.header("Content-Encoding"), std::nullopt);
  EXPECT_EQ(refused.body, plain.body);

  // Small answers go as they are.
  const HttpAnswer small = http_get(port(), "/api/scan/" + scan.scan_id, {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(small.status, 200);
  EXPECT_EQ(small.header("Content-Encoding"), std::nullopt);
  EXPECT_EQ(small.header("Vary"), std::nullopt);
}

TEST_F(AnswersTest, TheFolderCheckAnswersWhatItFound) {
  make_dir("Pictures");
  serve();
  // The folder made is Pictures, so the misspelt name is missing. Comparing the raw body also pins
  // the key order and indentation.
  const HttpAnswer missing = http_post(port(), "/api/check-folder", R"({"path": "~/Pictres"})");
  EXPECT_EQ(missing.status, 200);
  EXPECT_EQ(missing.body, "{\n  \"path\": \"" + path("Pictres") +
                              "\",\n  \"ok\": false,\n  \"problem\": \"This folder does not exist.\"\n}");
  // The trailing slash is gone from the path in the answer.
  const HttpAnswer fine = http_post(port(), "/api/check-folder", R"({"path": "~/Pictures/"})");
  EXPECT_EQ(fine.json(), Json({{"path", path("Pictures")}, {"ok", true}, {"problem", nullptr}}));
  // No path, a path of the wrong type, and a body that is not an object.
  for (const char* body : {"{}", R"({"path": ["~"]})", "[]"}) {
    SCOPED_TRACE(body);
    const HttpAnswer refused = http_post(port(), "/api/check-folder", body);
    EXPECT_EQ(refused.status, 400);
    EXPECT_TRUE(refused.json().at("error").is_string());
  }
}

TEST_F(AnswersTest, AScanThatMetAMissingFolderNamesIt) {
  write("Pictures/a.jpg", "a");
  serve();
  const Json scan = http_post(port(), "/api/scan",
                              R"({"folders": ["~/Pictres", "~/Pictures", "~/Gone/deeper"]})").json();
  // Missing folders keep the order of the request, and Pictures, which exists, is not among them.
  EXPECT_EQ(scan.at("scan").at("missing_folders"),
            Json::array({path("Pictres"), path("Gone/deeper")}));
  // The stored summary says it too, after the program started again from the report.
  server_.reset();
  serve();
  const Json scans = http_get(port(), "/api/scans").json();
  EXPECT_EQ(scans.at("scans").at(0).at("missing_folders"),
            Json::array({path("Pictres"), path("Gone/deeper")}));
}
}  // namespace
}  // namespace quillmere
