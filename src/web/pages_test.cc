/*
 * Renders the real templates through page_response and checks the answers as text. One test looks
 * for what each page must contain, the other for markup that the content security policy would
 * make the browser ignore. No server or App is needed, because page_response takes the renderer
 * and folders directly.
 */
#include "web/pages.h"

#include <regex>

#include <gtest/gtest.h>

namespace quillmere {
namespace {
// Compares names exactly, letter case included, and gives "" for an absent header, which then
// fails the comparison with the expected text.
std::string header(const Response& response, const std::string& name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return {};
}
}  // namespace

TEST(PagesTest, EachPageRendersItsTemplateInsideTheBaseWithThePageContext) {
  const TemplateRenderer renderer(QUILLMERE_SOURCE_DIR "/templates");
  // The folder names hold a non-ASCII letter as its two UTF-8 bytes, C3 AB, so that the escaping
  // is exercised.
  const std::vector<std::string> folders{"/Users/zo\xc3\xab/Downloads", "/Users/zo\xc3\xab/Desktop"};
  struct Case {
    PageSpec spec;
    const char* script;
  };
  const Case cases[] = {{DASHBOARD_PAGE, "/static/js/dashboard.js"},
                        {SCAN_PAGE, "/static/js/scan.js"},
                        {RESULTS_PAGE, "/static/js/results.js"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec.template_name);
    const Response response = page_response(renderer, c.spec, folders);
    EXPECT_EQ(response.status, http::status::ok);
    EXPECT_EQ(header(response, "Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(header(response, "Content-Security-Policy"),
              "default-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'");
    const std::string& html = response.body;
    EXPECT_NE(html.find(std::string("<title>") + c.spec.title + "</title>"), std::string::npos);
    EXPECT_NE(html.find(std::string("data-page=\"") + c.spec.page + "\""), std::string::npos);
    EXPECT_NE(html.find("data-default-folders=\"[&#34;/Users/zo\\u00eb/Downloads&#34;, "
                        "&#34;/Users/zo\\u00eb/Desktop&#34;]\""),
              std::string::npos);
    EXPECT_NE(html.find(std::string("<script type=\"module\" src=\"") + c.script + "\"></script>"),
              std::string::npos);
    EXPECT_NE(html.find("Review first. Clean safely."), std::string::npos);
    // A template tag left in the output would mean that the renderer passed it through
    // unprocessed.
    EXPECT_EQ(html.find("{%"), std::string::npos);
    EXPECT_EQ(html.find("{{"), std::string::npos);
  }
}

// The content security policy blocks inline scripts, style attributes and event-handler
// attributes; a page that used them would silently lose them in the browser.
TEST(PagesTest, PagesUseNothingThePolicyWouldBlock) {
  const TemplateRenderer renderer(QUILLMERE_SOURCE_DIR "/templates");
  // The lookahead rejects a tag that has src= before its closing bracket, so only script tags
  // without a source match.
  const std::regex inline_script(R"(<script(?![^>]*\bsrc=)[^>]*>)", std::regex::icase);
  // The blank required before the name keeps attributes such as data-style from matching.
  const std::regex blocked_attribute(R"(<[^>]*\s(style|on[a-z]+)\s*=)", std::regex::icase);
  const std::regex style_element(R"(<style[\s>])", std::regex::icase);
  for (const PageSpec& spec : {DASHBOARD_PAGE, SCAN_PAGE, RESULTS_PAGE}) {
    SCOPED_TRACE(spec.template_name);
    const std::string html = page_response(renderer, spec, {"/a"}).body;
    EXPECT_FALSE(std::regex_search(html, inline_script));
    EXPECT_FALSE(std::regex_search(html, blocked_attribute));
    EXPECT_FALSE(std::regex_search(html, style_element));
  }
}
}  // namespace quillmere
