// The test signing kit: RSA-2048 key pairs made at test time (no private key is ever committed),
// the public key in the launcher's compiled-in form (the 276-byte key blob and its Base64 text),
// and signatures of every kind the launcher must accept or refuse.
//
//   const SigningKey key = SigningKey::generate();
//   const std::string text = key.public_key_text();        // what the build compiles in
//   const std::string signature = key.sign(manifest_bytes);  // what manifest.sig holds
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <openssl/types.h>

namespace tarnwhistle::testing {

class SigningKey {
 public:
  // A fresh RSA-2048 key pair with the given public exponent (65537 unless a test needs another).
  [[nodiscard]] static SigningKey generate(std::uint32_t exponent = 65537);
  // A key pair from a PKCS#8 PEM private key, as written by private_key_pem.
  [[nodiscard]] static SigningKey from_private_key_pem(std::string_view pem);

  // The private key as PKCS#8 PEM, for tools that sign outside the test process.
  [[nodiscard]] std::string private_key_pem() const;
  // The modulus, most significant byte first (256 bytes).
  [[nodiscard]] std::string modulus() const;
  [[nodiscard]] std::uint32_t exponent() const;
  // The 276-byte public-key blob of this key (signature algorithm 0x2400).
  [[nodiscard]] std::string public_key_blob() const;
  // The blob's 368-character Base64 text: the compiled-in form of the key.
  [[nodiscard]] std::string public_key_text() const;

  // The valid signature: RSASSA-PKCS1-v1_5 over the SHA-256 digest of the exact bytes (256 bytes).
  [[nodiscard]] std::string sign(std::string_view message) const;
  // The same scheme with SHA-1 in place of SHA-256.
  [[nodiscard]] std::string sign_sha1(std::string_view message) const;
  // A PKCS#1 v1.5 signature of the SHA-256 digest whose DigestInfo leaves out the NULL
  // parameters of the algorithm identifier.
  [[nodiscard]] std::string sign_without_null_parameters(std::string_view message) const;
  // PKCS#1 v1.5 type-1 padding around arbitrary bytes, then the private-key operation.
  [[nodiscard]] std::string sign_encoded(std::string_view digest_info) const;

 private:
  explicit SigningKey(std::shared_ptr<EVP_PKEY> key) : key_(std::move(key)) {}
  std::shared_ptr<EVP_PKEY> key_;
};

// A public-key blob with any field values, for the key reader's refusals: `modulus` is given
// most significant byte first and written least significant byte first, padded or cut to
// `modulus_bytes` bytes.
struct BlobFields {
  std::uint8_t type = 6;
  std::uint8_t version = 2;
  std::uint16_t reserved = 0;
  std::uint32_t algorithm = 0x2400;
  std::string magic = "RSA1";
  std::uint32_t bit_length = 2048;
  std::uint32_t exponent = 65537;
  std::string modulus;
  std::size_t modulus_bytes = 256;
};
[[nodiscard]] std::string make_public_key_blob(const BlobFields& fields);

}  // namespace tarnwhistle::testing
