/*
 * Computes SHA-256 and random bytes through the system library on macOS and OpenSSL elsewhere. The
 * library's context sits in State, defined only here, so the header includes neither. A digest
 * runs start, add as often as needed, then finish; the constructor starts the first one, and each
 * later one needs start again.
 */
#include "platform/crypto.h"

#include <new>

#include "platform/os.h"

#if QUILLMERE_DARWIN
#include <CommonCrypto/CommonDigest.h>
#include <stdlib.h>
#else
#include <openssl/evp.h>
#include <openssl/rand.h>
#endif

namespace quillmere {
#if QUILLMERE_DARWIN
struct Sha256::State {
  CC_SHA256_CTX context;
};

Sha256::Sha256() : state_(std::make_unique<State>()) { start(); }
Sha256::~Sha256() = default;

void Sha256::start() { ::CC_SHA256_Init(&state_->context); }

void Sha256::add(const void* bytes, std::size_t count) {
  // CommonCrypto takes at most 4 GiB less one byte per call.
  const auto* next = static_cast<const unsigned char*>(bytes);
  // A count of 0x90000000 goes in as 0x40000000, 0x40000000 and 0x10000000; a count of 0 makes no
  // call.
  while (count > 0) {
    const auto part = static_cast<CC_LONG>(count < 0x40000000 ? count : 0x40000000);
    ::CC_SHA256_Update(&state_->context, next, part);
    next += part;
    count -= part;
  }
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest;
  ::CC_SHA256_Final(digest.data(), &state_->context);
  return digest;
}

bool fill_random(unsigned char* bytes, std::size_t count) {
  ::arc4random_buf(bytes, count);  // never fails
  return true;
}
#else
namespace {
const EVP_MD* sha256_method() {
  // Concurrent first callers wait for one initialisation, so they share a single fetch.
  static EVP_MD* method = EVP_MD_fetch(nullptr, "SHA256", nullptr);  // fetched once per process
  return method;
}
}  // namespace

struct Sha256::State {
  State() : context(EVP_MD_CTX_new()) {
    if (context == nullptr) throw std::bad_alloc();
  }
  ~State() { EVP_MD_CTX_free(context); }
  EVP_MD_CTX* context;
};

Sha256::Sha256() : state_(std::make_unique<State>()) { start(); }
// Defaulted here because unique_ptr can delete State only where it is complete.
Sha256::~Sha256() = default;

void Sha256::start() { EVP_DigestInit_ex(state_->context, sha256_method(), nullptr); }

void Sha256::add(const void* bytes, std::size_t count) {
  EVP_DigestUpdate(state_->context, bytes, count);
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest;
  unsigned int length = 0;
  EVP_DigestFinal_ex(state_->context, digest.data(), &length);
  return digest;
}

bool fill_random(unsigned char* bytes, std::size_t count) {
  // Failure may be 0 or -1, so a plain truth test would take -1 for success.
  return RAND_bytes(bytes, static_cast<int>(count)) == 1;
}
#endif
}  // namespace quillmere
