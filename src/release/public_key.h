// The RSA-2048 release signing key: read from its compiled-in text (standard Base64 of a 276-byte
// Windows CryptoAPI PUBLICKEYBLOB) and held as an OpenSSL key ready for verification.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <openssl/types.h>

#include "common/result.h"

namespace tarnwhistle::release {

// The blob: BLOBHEADER (type 6, version 2, reserved 0, algorithm 0x2400 or 0xA400), RSAPUBKEY
// (magic "RSA1", bit length 2048, exponent), then the 256-byte modulus, all little-endian.
inline constexpr std::size_t kPublicKeyBlobSize = 276;
inline constexpr std::size_t kPublicKeyTextSize = 368;

// An accepted RSA public key. Copies share the one immutable OpenSSL key, so a trust can be
// copied freely and read from any thread.
class PublicKey {
 public:
  // The modulus, most significant byte first, exactly 256 bytes.
  [[nodiscard]] const std::string& modulus() const { return modulus_; }
  [[nodiscard]] std::uint32_t exponent() const { return exponent_; }
  // The OpenSSL key, owned by this object and its copies.
  [[nodiscard]] EVP_PKEY* evp() const { return key_.get(); }

  friend bool operator==(const PublicKey& a, const PublicKey& b) {
    return a.exponent_ == b.exponent_ && a.modulus_ == b.modulus_;
  }

 private:
  friend Result<PublicKey> parse_public_key(std::string_view text);
  PublicKey(std::string modulus, std::uint32_t exponent, std::shared_ptr<EVP_PKEY> key)
      : modulus_(std::move(modulus)), exponent_(exponent), key_(std::move(key)) {}

  std::string modulus_;
  std::uint32_t exponent_ = 0;
  std::shared_ptr<EVP_PKEY> key_;
};

// Reads the key text, in this order: valid UTF-8 ("Invalid public key UTF8"); leading and trailing
// white space removed; canonical padded Base64 ("Invalid public key base64"); a 276-byte blob with
// the header above ("Public RSA2048 CSP required"); odd modulus, odd exponent of at least 3 and
// below the modulus ("Invalid RSA public key"); modulus of exactly 2048 bits ("RSA2048 required").
[[nodiscard]] Result<PublicKey> parse_public_key(std::string_view text);

}  // namespace tarnwhistle::release
