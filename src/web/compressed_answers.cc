#include "web/compressed_answers.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <vector>
#include <boost/iostreams/categories.hpp>
#include <boost/iostreams/filter/gzip.hpp>
#include <boost/iostreams/filtering_stream.hpp>

#include "web/http_messages.h"

namespace quillmere {
namespace {
namespace io = boost::iostreams;

// Pieces of the answer handed to the compressor, and of compressed bytes handed on.
constexpr std::size_t PIECE_BYTES = 65536;

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The weight of one Accept-Encoding element ("gzip;q=0.5" weighs 0.5; no weight is 1).
double weight_of(std::string_view parameters) {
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
    if (same_ignoring_case(name, "Content-Type")) return value.starts_with("application/json");
  }
  return false;
}

// Hands compressed bytes on; keeps the first failure of `write` for after the stream closed,
// since a stream may swallow what its device throws.
class PieceSink {
 public:
  using char_type = char;
  using category = io::sink_tag;

  PieceSink(const std::function<void(std::string_view)>& write, std::exception_ptr& failure)
      : write_(&write), failure_(&failure) {}

  std::streamsize write(const char* bytes, std::streamsize count) {
    if (!*failure_) {
      try {
        (*write_)(std::string_view(bytes, static_cast<std::size_t>(count)));
      } catch (...) {
        *failure_ = std::current_exception();
      }
    }
    return count;
  }

 private:
  const std::function<void(std::string_view)>* write_;
  std::exception_ptr* failure_;
};
}  // namespace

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
  response.headers.emplace_back("Vary", "Accept-Encoding");
  const std::optional<std::string> accepted = request.header("Accept-Encoding");
  if (!accepted || !accepts_gzip(*accepted)) return false;
  std::erase_if(response.headers,
                [](const auto& header) { return same_ignoring_case(header.first, "Content-Length"); });
  response.headers.emplace_back("Content-Encoding", "gzip");
  return true;
}

void write_gzip(std::string_view bytes, const std::function<void(std::string_view)>& write) {
  std::exception_ptr failure;
  {
    io::filtering_ostream stream;
    // The fastest level: on a local connection time matters more than the last bytes saved.
    stream.push(io::gzip_compressor(io::gzip_params(io::gzip::best_speed)), PIECE_BYTES);
    stream.push(PieceSink(write, failure), PIECE_BYTES);
    while (!bytes.empty() && !failure) {
      const std::string_view piece = bytes.substr(0, PIECE_BYTES);
      stream.write(piece.data(), static_cast<std::streamsize>(piece.size()));
      bytes.remove_prefix(piece.size());
    }
    stream.reset();  // flushes the compressor and writes the gzip trailer
  }
  if (failure) std::rethrow_exception(failure);
}
}  // namespace quillmere
