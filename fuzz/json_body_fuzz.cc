// The JSON body of a POST request and the reader of large review files. Properties: the body is
// an object or a ValidationError with one of the reader's messages; the reader of large files
// agrees with the plain one on every text, value and error alike.
#include <memory>
#include <string>
#include "foundation/errors.h"
#include "fuzz_support.h"
#include "foundation/large_json.h"
#include "web/request_body.h"

using namespace quillmere;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(fuzz::text_of(data, size));
  Request request;
  request.method = "POST";
  request.headers.insert("Content-Length", std::to_string(size));
  request.body = std::make_shared<TextBodySource>(bytes);
  try {
    const Json body = read_json(request);
    FUZZ_CHECK(body.is_object(), bytes);
    FUZZ_CHECK(size == 0 || !utf8_error(bytes), bytes);
    if (size > 0) FUZZ_CHECK(body == parse_json(bytes), bytes);
  } catch (const ValidationError& e) {
    const std::string message = e.what();
    FUZZ_CHECK(message == "Invalid JSON request body." ||
                   message == "JSON request body must be an object." ||
                   message == utf8_error(bytes).value_or(""),
               message);
  }

  std::optional<Json> plain;
  std::string plain_error;
  try {
    plain = parse_json(bytes, "");
  } catch (const ValidationError& e) {
    plain_error = e.what();
  }
  try {
    const Json large = parse_large_json(bytes);
    FUZZ_CHECK(plain && large == *plain, plain ? plain->dump() : plain_error);
  } catch (const ValidationError& e) {
    FUZZ_CHECK(!plain && plain_error == e.what(), std::string(e.what()) + " / " + plain_error);
  }
  return 0;
}
