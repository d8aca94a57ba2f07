/*
 * Decides from the headers alone whether a request may be served. Host is checked for every
 * method; Origin and Sec-Fetch-Site are checked for POST only, and an absent one passes.
 */
#include "web/request_guard.h"

#include <boost/beast/core/string.hpp>

namespace quillmere {
namespace {
bool is_local_host(const std::string& host, int port) {
  const std::string port_text = ":" + std::to_string(port);
  if (!host.ends_with(port_text)) return false;
  const std::string name = host.substr(0, host.size() - port_text.size());
  return name == "127.0.0.1" || boost::beast::iequals(name, "localhost");
}
}  // namespace

std::optional<std::string> refusal_reason(const Request& request, int port) {
  const auto host = request.header("Host");
  // header() returns just the first value, so the count is needed to notice a second Host.
  if (!host || request.headers.count("Host") != 1 || !is_local_host(*host, port)) {
    return "Only requests addressed to this local server are answered.";
  }
  if (request.method != "POST") return std::nullopt;
  const auto origin = request.header("Origin");
  // Origin is compared with this request's own Host, so a page opened as localhost cannot post to
  // 127.0.0.1.
  if (origin && !boost::beast::iequals(*origin, "http://" + *host)) {
    return "Requests from other web sites are refused.";
  }
  const auto fetch_site = request.header("Sec-Fetch-Site");
  if (fetch_site && *fetch_site != "same-origin" && *fetch_site != "none") {
    return "Requests from other web sites are refused.";
  }
  return std::nullopt;
}
}  // namespace quillmere
