/*
 * Checks the template engine and its two text helpers by writing small templates into a temporary
 * folder and comparing the exact output or error message. The fixture's render builds a new
 * renderer for every call, so a test may rewrite a file and see the new text. The concurrency test
 * instead keeps one renderer, because the cache and its sharing between threads are what it is
 * about.
 */
#include "web/template_renderer.h"

#include <thread>

#include <gtest/gtest.h>

#include "foundation/errors.h"
#include "support/temp_tree.h"

namespace quillmere {
class TemplateRendererTest : public TempTreeTest {
 protected:
  std::string render(const std::string& name, const TemplateContext& context = {}) {
    return TemplateRenderer(root()).render(name, context);
  }
};

TEST_F(TemplateRendererTest, PageFillsTheBlocksOfItsBaseAndKeepsTheBaseDefaults) {
  write("base.html",
        "<title>{{ title }}</title>{% block head %}<meta default>{% endblock %}\n"
        "<main>{% block content %}base content{% endblock content %}</main>"
        "{% block footer %}<p>{% block motto %}{{ tagline }}{% endblock %}</p>{% endblock %}");
  write("page.html",
        "{% extends \"base.html\" %}\n"
        "text outside blocks is dropped\n"
        "{% block content %}<h1>{{ app_name }}</h1>{# a note #}{% endblock %}"
        "{% block motto %}motto of {{ page }}{% endblock %}");
  // The page leaves "head" and "footer" alone, so the base's versions appear, yet "motto" inside
  // the footer is the page's. The line break comes from the base; the page's own text outside
  // blocks is gone.
  EXPECT_EQ(render("page.html", {{"title", "Quillmere Home"}, {"page", "dashboard"}}),
            "<title>Quillmere Home</title><meta default>\n"
            "<main><h1>Quillmere</h1></main><p>motto of dashboard</p>");
}

TEST_F(TemplateRendererTest, ValuesAreEscapedInHtmlAndXmlUnlessMarkedSafe) {
  // Holds all five characters that are escaped, so one value covers them together.
  const std::string hostile = "<img src=x onerror=\"alert('1')\">&";
  // The bars between the tags are plain text and separate the four results; those inside the
  // braces introduce the filter.
  write("a.html", "{{ v }}|{{ v | safe }}|{{ v|safe }}|{{v}}");
  write("a.xml", "{{ v }}");
  write("a.txt", "{{ v }}");
  const std::string escaped = "&lt;img src=x onerror=&#34;alert(&#39;1&#39;)&#34;&gt;&amp;";
  EXPECT_EQ(render("a.html", {{"v", hostile}}), escaped + "|" + hostile + "|" + hostile + "|" + escaped);
  EXPECT_EQ(render("a.xml", {{"v", hostile}}), escaped);
  EXPECT_EQ(render("a.txt", {{"v", hostile}}), hostile);
}

TEST_F(TemplateRendererTest, ContextStartsWithNameAndTaglineAndUnknownNamesAreEmpty) {
  write("t.txt", "{{ app_name }} - {{ tagline }} - [{{ missing }}]");
  EXPECT_EQ(render("t.txt"), "Quillmere - Review first. Clean safely. - []");
  // The caller's entry comes after the built-in one of the same name and therefore wins.
  EXPECT_EQ(render("t.txt", {{"app_name", "Other"}}), "Other - Review first. Clean safely. - []");
}

TEST_F(TemplateRendererTest, MissingTemplateOrBaseIsNotFoundWithItsPath) {
  write("orphan.html", "{% extends 'gone.html' %}");
  for (const std::string name : {"absent.html", "orphan.html"}) {
    SCOPED_TRACE(name);
    // The orphan's own file exists, so the path in its error must be that of the base it extends.
    const std::string missing = name == "absent.html" ? name : "gone.html";
    try {
      render(name);
      FAIL() << "no error";
    } catch (const NotFoundError& e) {
      EXPECT_EQ(std::string(e.what()), "Template not found: " + root() + "/" + missing);
    }
  }
}

TEST_F(TemplateRendererTest, MalformedTemplatesAreRefusedWithTheirLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"a\n{{ title", "Template t.html, line 2: tag is never closed."},
      {"{{ title | upper }}", "Template t.html, line 1: only the filter \"safe\" is supported."},
      {"{{ a.b }}", "Template t.html, line 1: \"a.b\" is not a variable name."},
      {"\n\n{% for x in y %}", "Template t.html, line 3: unsupported statement {% for x in y %}."},
      {"{% block a %}", "Template t.html, line 1: block \"a\" is never closed."},
      {"{% block a %}{% endblock b %}", "Template t.html, line 1: endblock b closes block \"a\"."},
      {"{% endblock %}", "Template t.html, line 1: endblock without a block."},
      {"{% block a %}{% endblock %}{% block a %}{% endblock %}",
       "Template t.html, line 1: block \"a\" is defined twice."},
      {"{% extends base.html %}", "Template t.html, line 1: extends needs a quoted template name."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Overwrites the same file for each case, which works only because no parsed template is kept
    // between calls.
    write("t.html", c.text);
    try {
      render("t.html");
      FAIL() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

using TemplateRendererConcurrencyTest = TemplateRendererTest;
TEST_F(TemplateRendererConcurrencyTest, TemplatesAreParsedOnceAndSharedBetweenThreads) {
  write("base.html", "[{% block content %}{% endblock %}]");
  write("page.html", "{% extends \"base.html\" %}{% block content %}{{ n }}{% endblock %}");
  const TemplateRenderer renderer(root());
  std::vector<std::thread> threads;
  // Sized before the threads start, so each writes an element of its own and the vector never
  // reallocates under them.
  std::vector<std::string> results(8);
  for (std::size_t i = 0; i < results.size(); ++i) {
    // i is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] { results[i] = renderer.render("page.html", {{"n", std::to_string(i)}}); });
  }
  // The results may be read only after every thread has been joined.
  for (auto& thread : threads) thread.join();
  for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i], "[" + std::to_string(i) + "]");

  write("page.html", "changed");  // already parsed: the file is not read again
  EXPECT_EQ(renderer.render("page.html", {{"n", "x"}}), "[x]");
}

TEST(CompactJsonListTest, ListsTextsOnOneLineWithEscapes) {
  EXPECT_EQ(compact_json_list({"/Users/zo\xc3\xab/Downloads", "/Users/zo\xc3\xab/Desktop"}),
            "[\"/Users/zo\\u00eb/Downloads\", \"/Users/zo\\u00eb/Desktop\"]");
  EXPECT_EQ(compact_json_list({"a\"b</script>"}), "[\"a\\\"b</script>\"]");
  EXPECT_EQ(compact_json_list({}), "[]");
}
}  // namespace quillmere
