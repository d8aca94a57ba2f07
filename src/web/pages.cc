/*
 * Answers the page routes with rendered HTML. Each handler passes its page's constant spec and the
 * default scan folders to page_response, which builds the context, renders the template and adds
 * the policy header. The settings are asked for on each request, not kept here.
 */
#include "web/pages.h"

#include "foundation/settings.h"
#include "reports/review_folder.h"

namespace quillmere {
TemplateContext page_context(const PageSpec& spec, const std::vector<std::string>& default_folders) {
  return {{"title", spec.title}, {"page", spec.page}, {"default_folders_json", compact_json_list(default_folders)}};
}

Response page_response(const TemplateRenderer& renderer, const PageSpec& spec,
                       const std::vector<std::string>& default_folders, TemplateContext values) {
  TemplateContext context = page_context(spec, default_folders);
  // Appending keeps the shared entries first: the results page gets title, page,
  // default_folders_json, vault_folder and purge_phrase, in that order.
  context.insert(context.end(), values.begin(), values.end());
  Response response = html_response(renderer.render(spec.template_name, context));
  // html_response sets only the content type and length, so the policy is added here.
  response.headers.emplace_back("Content-Security-Policy", PAGE_CONTENT_SECURITY_POLICY);
  return response;
}

Response dashboard_page(const Request&, App& app) {
  return page_response(app.renderer, DASHBOARD_PAGE, settings().default_scan_folders);
}

Response scan_page(const Request&, App& app) {
  return page_response(app.renderer, SCAN_PAGE, settings().default_scan_folders);
}

// The results page's scripts take the vault folder's name and the purge phrase from the page.
Response results_page(const Request&, App& app) {
  return page_response(
      app.renderer, RESULTS_PAGE, settings().default_scan_folders,
      {{"vault_folder", VAULT_FOLDER}, {"purge_phrase", PURGE_CONFIRMATION_PHRASE}});
}
}  // namespace quillmere
