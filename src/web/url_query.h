// Decoding the query string of a request target the way browsers encode forms.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace quillmere {
using QueryValues = std::map<std::string, std::string, std::less<>>;

// The pairs of `query` ("a=1&b=x+y"), names and values percent-decoded as UTF-8 with "+" read
// as a blank. A pair without "=" or with an empty value counts as absent; of a name given more
// than once, the first value counts. Never throws on any input.
QueryValues parse_query(std::string_view query);

// The value of `name`, or the empty text when it is absent.
std::string query_value(const QueryValues& values, std::string_view name);

// "+" as a blank, "%hh" as the byte hh (a "%" not followed by two hexadecimal digits stays as
// it is), and the bytes then read as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string decode_form_component(std::string_view text);

}  // namespace quillmere
