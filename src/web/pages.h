// The three HTML pages: dashboard, scan and results. Each is its template rendered with the
// page context and sent with a content security policy that lets the page load scripts,
// styles, images, media and frames from this server only; page data travels in escaped
// attributes, never in inline scripts.
#pragma once
#include <string>
#include <vector>
#include "web/app.h"
#include "web/template_renderer.h"

namespace quillmere {
inline constexpr const char* PAGE_CONTENT_SECURITY_POLICY =
    "default-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

struct PageSpec {
  const char* template_name;
  const char* title;
  const char* page;  // the page key: "dashboard", "scan" or "results"
};
inline constexpr PageSpec DASHBOARD_PAGE{"dashboard.html", "Quillmere Home", "dashboard"};
inline constexpr PageSpec SCAN_PAGE{"scan.html", "Quillmere Scan", "scan"};
inline constexpr PageSpec RESULTS_PAGE{"results.html", "Quillmere Results", "results"};

// title, page and default_folders_json (compact JSON list of the folders), in this order.
TemplateContext page_context(const PageSpec& spec, const std::vector<std::string>& default_folders);

// The rendered page as a 200 HTML answer with the content security policy, its context the page
// context followed by the page's own `values`. Rendering failures (a missing or malformed
// template) propagate: the server reports them and answers 500.
Response page_response(const TemplateRenderer& renderer, const PageSpec& spec,
                       const std::vector<std::string>& default_folders,
                       TemplateContext values = {});

// Route handlers: GET "/", "/home", "/dashboard"; GET "/scan"; GET "/results".
Response dashboard_page(const Request& request, App& app);
Response scan_page(const Request& request, App& app);
Response results_page(const Request& request, App& app);
}  // namespace quillmere
