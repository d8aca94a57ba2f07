#include "web/scan_request.h"

#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "foundation/settings.h"

namespace quillmere {
namespace {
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
      ADD_FAILURE() << "no error";
    } catch (const ValidationError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(ScanRequestTest, AnUnknownUsersHomeIsAValidationError) {
  const Json body = {{"folders", {"~no_such_user_quillmere/x"}}};
  EXPECT_THROW(scan_request_from_body(body), ValidationError);
}

TEST(ScanRequestTest, OutputRootIsTrimmedExpandedOrNone) {
  struct Case { Json value; std::optional<std::string> root; };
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
}  // namespace
}  // namespace quillmere
