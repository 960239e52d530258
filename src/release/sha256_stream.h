// An incremental SHA-256 for data that arrives in blocks (OpenSSL EVP).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <openssl/evp.h>

namespace tarnwhistle::release {

class Sha256Stream {
 public:
  Sha256Stream();

  void update(std::string_view bytes);
  // The digest of everything fed so far, as 64 lower-case hexadecimal characters. Ends the
  // stream: call once.
  [[nodiscard]] std::string finish_hex();

 private:
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> context_;
};

}  // namespace tarnwhistle::release
