// The request reader: the bytes a client sends, arriving in reads of a size the input chooses,
// through the head scan, the head parser, the Content-Length and the JSON body. Properties:
// reading in pieces finds the same head as reading everything at once; a refusal is a 4xx page;
// a parsed request is consistent with its request line and keeps the first Content-Length; the
// body is an object or a ValidationError, nothing else.
#include <algorithm>
#include <cctype>
#include <optional>
#include <memory>
#include <string>
#include <vector>
#include "foundation/errors.h"
#include "fuzz_support.h"
#include "web/http_messages.h"
#include "web/request_guard.h"

using namespace quillmere;

namespace {
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The first Content-Length value of the head, as a client wrote it (trimmed).
std::optional<std::string> first_content_length(std::string_view head) {
  std::size_t start = head.find("\r\n") + 2;
  while (start < head.size()) {
    const std::size_t end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && same_name(line.substr(0, colon), "Content-Length")) {
      return std::string(trimmed(line.substr(colon + 1)));
    }
    start = end + 2;
  }
  return std::nullopt;
}

void check_refusal(const Response& refusal) {
  const int status = static_cast<int>(refusal.status);
  FUZZ_CHECK(status >= 400 && status < 500, std::to_string(status));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = std::size_t{1} << (data[0] % 15);  // 1 .. 16384 bytes per read
  const std::string_view sent = fuzz::text_of(data + 1, size - 1);

  // As the server reads: scan what has arrived, read more while the head is incomplete.
  std::string received;
  HeadScan scan;
  for (;;) {
    scan = scan_request_head(received);
    if (scan.refusal || scan.head_size > 0 || received.size() == sent.size()) break;
    received.append(sent.substr(received.size(), piece));
  }
  const HeadScan whole = scan_request_head(sent);
  FUZZ_CHECK(scan.head_size == whole.head_size && scan.refusal.has_value() == whole.refusal.has_value(),
             "the pieces found another head than the whole text");
  if (scan.refusal) return check_refusal(*scan.refusal), 0;
  if (scan.head_size == 0) return 0;  // the client would have to send more
  FUZZ_CHECK(scan.head_size <= received.size(), "");
  const std::string head = received.substr(0, scan.head_size);
  FUZZ_CHECK(head.ends_with("\r\n\r\n") && head.find("\r\n\r\n") == head.size() - 4, head);

  auto parsed = parse_request_head(head);
  if (auto* refusal = std::get_if<Response>(&parsed)) return check_refusal(*refusal), 0;
  Request& request = std::get<Request>(parsed);
  FUZZ_CHECK(!request.method.empty() && !request.target.empty(), head);
  FUZZ_CHECK(request.target.find_first_of(" \r\n") == std::string::npos, request.target);
  const std::string rebuilt =
      request.path + (request.target.find('?') == std::string::npos ? "" : "?" + request.query);
  FUZZ_CHECK(rebuilt == request.target, request.target);
  FUZZ_CHECK(request.header("Content-Length") == first_content_length(head), head);
  for (const auto& field : request.headers) {
    const std::string_view value(field.value().data(), field.value().size());
    FUZZ_CHECK(value.find_first_of("\r\n") == std::string_view::npos, head);
  }
  refusal_reason(request, 8765);  // the guard reads the headers: it must cope with any of them

  const auto length = declared_content_length(request);
  const std::string early_bytes = received.substr(scan.head_size) +
                                  std::string(sent.substr(received.size()));
  request.body = std::make_shared<TextBodySource>(early_bytes);
  try {
    const Json body = read_json(request);
    FUZZ_CHECK(body.is_object(), body.dump());
    FUZZ_CHECK(length.has_value(), head);
    if (*length > 0) {
      FUZZ_CHECK(body == parse_json(early_bytes.substr(0, static_cast<std::size_t>(*length))),
                 "the body is not the first Content-Length bytes");
    } else {
      FUZZ_CHECK(body.empty(), head);
    }
  } catch (const ValidationError&) {
  }
  return 0;
}
