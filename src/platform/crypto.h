// The system's cryptography: SHA-256 (OpenSSL's EVP on Linux; CommonCrypto on macOS, which is
// part of libSystem and uses the SHA instructions of Apple silicon) and random bytes.
#pragma once
#include <array>
#include <cstddef>
#include <memory>

namespace quillmere {
using Sha256Digest = std::array<unsigned char, 32>;

// One SHA-256 computation at a time, reusable: start() begins a new one. Not shared between
// threads.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void start();
  void add(const void* bytes, std::size_t count);
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Fills `bytes` from the system's cryptographically secure source; false when the system
// refuses.
bool fill_random(unsigned char* bytes, std::size_t count);
}  // namespace quillmere
