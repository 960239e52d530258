// Incremental SHA-256 over OpenSSL's EVP interface.
#include "release/sha256_stream.h"

#include <cstdlib>

#include "common/hex.h"

namespace tarnwhistle::release {

// The EVP calls fail only when OpenSSL cannot allocate or lacks SHA-256 altogether; neither
// leaves a meaningful way to go on, so they abort loudly.
Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
    std::abort();
  }
}

void Sha256Stream::update(std::string_view bytes) {
  if (EVP_DigestUpdate(context_.get(), bytes.data(), bytes.size()) != 1) {
    std::abort();
  }
}

std::string Sha256Stream::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_.get(), digest, &length) != 1 || length != 32) {
    std::abort();
  }
  return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), length));
}

}  // namespace tarnwhistle::release
