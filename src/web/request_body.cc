/*
 * Reads a request's JSON body and the header and path values that go with it. read_json looks at
 * Content-Length first; only a positive length together with a body source leads to a read, and
 * the bytes then pass the parser and the object check. The source keeps what it read, so a request
 * can be parsed again.
 */
#include "web/request_body.h"

#include <cctype>
#include <limits>
#include "foundation/errors.h"

namespace quillmere {
namespace {
std::string_view trimmed_value(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<std::int64_t> whole_number_text(std::string_view text) {
  text = trimmed_value(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Nothing left after the blanks and one sign, as in "" or "-", is not a number.
  if (text.empty()) return std::nullopt;
  constexpr std::int64_t LIMIT = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // The test runs before the multiplication, so that cannot overflow. LIMIT ends in 807: after
    // 922337203685477580 a digit 7 still gives exactly LIMIT, while an 8 clamps to it, and further
    // digits leave it there.
    value = value > (LIMIT - digit) / 10 ? LIMIT : value * 10 + digit;  // clamp, never wrap
  }
  return negative ? -value : value;
}
}  // namespace

const std::string& BodySource::read_once(std::size_t length) {
  // Only the first call's length counts. If read throws, nothing is kept and the next call reads
  // again.
  if (!bytes_) bytes_ = read(length);
  return *bytes_;
}

std::optional<std::string> Request::header(std::string_view name) const {
  auto it = headers.find(boost::beast::string_view(name.data(), name.size()));
  if (it == headers.end()) return std::nullopt;
  return std::string(it->value());
}

std::string path_param(const Request& request, std::string_view name) {
  auto it = request.params.find(std::string(name));
  return it == request.params.end() ? std::string() : it->second;
}

std::optional<std::int64_t> declared_content_length(const Request& request) {
  const auto value = request.header("Content-Length");
  if (!value) return 0;
  return whole_number_text(*value);
}

Json read_json(const Request& request) {
  const auto length = declared_content_length(request);
  if (!length) {
    throw ValidationError("The Content-Length header must be a whole number.");
  }
  // Negative lengths must leave here, since the cast below would turn them into huge sizes.
  if (*length <= 0 || !request.body) return Json::object();
  const std::string& bytes = request.body->read_once(static_cast<std::size_t>(*length));
  Json payload = parse_json(bytes, "Invalid JSON request body.");
  if (!payload.is_object()) throw ValidationError("JSON request body must be an object.");
  return payload;
}
}  // namespace quillmere
