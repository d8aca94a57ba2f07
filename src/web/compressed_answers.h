// Large JSON answers sent gzip-compressed to clients that accept it. The compressed bytes are
// produced piece by piece as they are written, so an answer is never held twice in memory; the
// answer then has no Content-Length and ends when the connection closes.
#pragma once
#include <cstddef>
#include <functional>
#include <string_view>

#include "web/request_body.h"
#include "web/responses.h"

namespace quillmere {
// JSON answers larger than this many bytes are compressed when the client accepts gzip.
inline constexpr std::size_t COMPRESSED_FROM_BYTES = 65536;

// Whether an Accept-Encoding value accepts gzip: "gzip", "x-gzip" or "*" with a weight above 0,
// unless "gzip" itself is refused with a weight of 0. Names and "q" in any letter case.
bool accepts_gzip(std::string_view accept_encoding);

// Prepares `response` for `request`: a JSON answer over COMPRESSED_FROM_BYTES gets "Vary:
// Accept-Encoding", and when the client accepts gzip, "Content-Encoding: gzip" in place of its
// Content-Length. True when its body is then to be sent through write_gzip.
bool prepare_compression(const Request& request, Response& response);

// Compresses `bytes` as one gzip member, handing each compressed piece to `write` as it comes.
// An exception thrown by `write` ends the compression and is thrown again.
void write_gzip(std::string_view bytes, const std::function<void(std::string_view)>& write);
}  // namespace quillmere
