// Turns a page template and a few text values into HTML. A small engine for the template
// subset the pages use:
//   {% extends "base.html" %}            the page is rendered inside another template
//   {% block name %}...{% endblock %}    a region a child template may replace (nesting allowed)
//   {{ name }}                           a value, HTML-escaped in ".html" and ".xml" templates
//   {{ name | safe }}, {{ name|safe }}   a value inserted as it is
//   {# ... #}                            a comment, dropped
// Anything else inside {% %} or {{ }} is a template error. Unknown names render as nothing.
// Each template is read and parsed once, on first use, and kept; one renderer is shared by all
// request threads and every method may be called concurrently.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace quillmere {
// Variables in order; a later entry replaces an earlier one of the same name.
using TemplateContext = std::vector<std::pair<std::string, std::string>>;

struct ParsedTemplate;

class TemplateRenderer {
 public:
  explicit TemplateRenderer(std::string template_dir);
  ~TemplateRenderer();

  // The HTML of `template_name` with `app_name` and `tagline` followed by `context`.
  // Throws NotFoundError "Template not found: <path>" for a missing file, Error for a file that
  // cannot be read or a template that cannot be parsed (its name and line in the message).
  std::string render(const std::string& template_name, const TemplateContext& context) const;

  const std::string& template_dir() const { return template_dir_; }

 private:
  std::shared_ptr<const ParsedTemplate> load(const std::string& template_name) const;

  std::string template_dir_;
  mutable std::mutex mutex_;  // guards cache_; parsing and rendering happen outside it
  mutable std::map<std::string, std::shared_ptr<const ParsedTemplate>> cache_;
};

// Compact JSON list of texts for scripts: ["/a", "/b"], ", " between items, non-ASCII as \u.
std::string compact_json_list(const std::vector<std::string>& texts);

// "&", "<", ">", '"' and "'" as character references.
std::string escape_html(const std::string& text);
}  // namespace quillmere
