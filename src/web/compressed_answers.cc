/*
 * Decides whether a JSON answer goes out gzip-compressed and does the compressing.
 * prepare_compression runs first, while the headers can still change, and weighs the client's
 * Accept-Encoding through accepts_gzip. When it returns true the headers already promise gzip, so
 * the body has to be sent through write_gzip, which feeds it piece by piece to one zlib stream and
 * hands on output as it appears.
 */
#include "web/compressed_answers.h"

#include <zlib.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#include "foundation/errors.h"
#include "web/http_messages.h"

namespace quillmere {
namespace {
// Pieces of the answer handed to the compressor, and of compressed bytes handed on.
constexpr std::size_t PIECE_BYTES = 65536;

// The result is a view into the caller's text, so it lives no longer than that text.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The weight of one Accept-Encoding element ("gzip;q=0.5" weighs 0.5; no weight is 1).
double weight_of(std::string_view parameters) {
  // Takes one parameter off the front per round, and the first q decides: "x=1;q=0.5" skips x=1,
  // then returns 0.5.
  while (!parameters.empty()) {
    const auto semicolon = parameters.find(';');
    const std::string_view parameter = trimmed(parameters.substr(0, semicolon));
    parameters.remove_prefix(semicolon == std::string_view::npos ? parameters.size()
                                                                 : semicolon + 1);
    const auto equals = parameter.find('=');
    if (equals == std::string_view::npos ||
        !same_ignoring_case(trimmed(parameter.substr(0, equals)), "q")) {
      continue;
    }
    try {
      return std::stod(std::string(trimmed(parameter.substr(equals + 1))));
    } catch (const std::exception&) {
      return 0;  // a weight that cannot be read accepts nothing
    }
  }
  return 1;
}

bool is_json(const Response& response) {
  for (const auto& [name, value] : response.headers) {
    // Only the start is compared, so a charset after the media type does no harm. The first
    // Content-Type decides.
    if (same_ignoring_case(name, "Content-Type")) return value.starts_with("application/json");
  }
  return false;
}

// One zlib deflate stream writing a gzip member; ended in every case.
class GzipStream {
 public:
  GzipStream() {
    // The fastest level: on a local connection time matters more than the last bytes saved.
    // 15 + 16: the largest window, with a gzip header and trailer.
    if (deflateInit2(&stream_, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw Error("Could not start compressing an answer.");
    }
  }
  ~GzipStream() { deflateEnd(&stream_); }
  // A copy would share zlib's internal state, and both destructors would end it.
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // Compresses `piece` (the last one with `finish`), handing each full output piece to `write`.
  void put(std::string_view piece, bool finish,
           const std::function<void(std::string_view)>& write) {
    // zlib declares its input pointer non-const but does not write through it.
    stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    stream_.avail_in = static_cast<uInt>(piece.size());
    const int flush = finish ? Z_FINISH : Z_NO_FLUSH;
    int status = Z_OK;
    // A full output buffer may mean that more is waiting, so deflate is called again with the
    // buffer emptied. With `finish` the loop also runs until the gzip trailer is out. A repeat
    // call may make nothing, which is why only Z_STREAM_ERROR counts as a failure.
    do {
      stream_.next_out = reinterpret_cast<Bytef*>(out_.data());
      stream_.avail_out = static_cast<uInt>(out_.size());
      status = deflate(&stream_, flush);
      if (status == Z_STREAM_ERROR) throw Error("Could not compress an answer.");
      const std::size_t made = out_.size() - stream_.avail_out;
      if (made > 0) write(std::string_view(out_.data(), made));
    } while (stream_.avail_out == 0 || (finish && status != Z_STREAM_END));
  }

 private:
  // Zeroed, so zlib uses its default allocation functions.
  z_stream stream_{};
  std::string out_ = std::string(PIECE_BYTES, '\0');
};
}  // namespace

// An entry naming gzip overrides "*", whatever their order: "gzip;q=0, *" refuses, while "*;q=0.5"
// alone accepts. Of repeated entries the greatest weight counts, and an empty header accepts
// nothing.
bool accepts_gzip(std::string_view accept_encoding) {
  bool gzip_weighed = false;
  double gzip = 0;
  double any = 0;
  while (!accept_encoding.empty()) {
    const auto comma = accept_encoding.find(',');
    const std::string_view element = accept_encoding.substr(0, comma);
    accept_encoding.remove_prefix(comma == std::string_view::npos ? accept_encoding.size()
                                                                  : comma + 1);
    const auto semicolon = element.find(';');
    const std::string_view name = trimmed(element.substr(0, semicolon));
    const double weight =
        semicolon == std::string_view::npos ? 1 : weight_of(element.substr(semicolon + 1));
    if (same_ignoring_case(name, "gzip") || same_ignoring_case(name, "x-gzip")) {
      gzip_weighed = true;
      gzip = std::max(gzip, weight);
    } else if (name == "*") {
      any = std::max(any, weight);
    }
  }
  return gzip_weighed ? gzip > 0 : any > 0;
}

bool prepare_compression(const Request& request, Response& response) {
  if (response.file || !is_json(response)) return false;
  const std::size_t size = response.shared_body ? response.shared_body->size()
                                                : response.body.size();
  if (size <= COMPRESSED_FROM_BYTES) return false;
  // Added before the client's wish is looked at, so that the uncompressed form carries it too and
  // a cache keeps the two apart.
  response.headers.emplace_back("Vary", "Accept-Encoding");
  const std::optional<std::string> accepted = request.header("Accept-Encoding");
  if (!accepted || !accepts_gzip(*accepted)) return false;
  // The old length counts uncompressed bytes, and the compressed size is unknown until the stream
  // ends.
  std::erase_if(response.headers,
                [](const auto& header) { return same_ignoring_case(header.first, "Content-Length"); });
  response.headers.emplace_back("Content-Encoding", "gzip");
  return true;
}

void write_gzip(std::string_view bytes, const std::function<void(std::string_view)>& write) {
  GzipStream stream;
  // 150000 bytes go in as 65536, 65536 and 18928. The piece is removed before `bytes.empty()` is
  // asked, so the last one finishes the stream; empty input still gets one round and yields a
  // valid gzip member.
  do {
    const std::string_view piece = bytes.substr(0, PIECE_BYTES);
    bytes.remove_prefix(piece.size());
    stream.put(piece, bytes.empty(), write);
  } while (!bytes.empty());
}
}  // namespace quillmere
