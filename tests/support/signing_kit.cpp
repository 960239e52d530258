// The signing kit on OpenSSL's EVP interface. Every failure here is a broken test environment,
// so it throws and the test fails loudly.
#include "support/signing_kit.h"

#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include "common/base64.h"

namespace tarnwhistle::testing {
namespace {

void require(bool ok, const char* what) {
  if (!ok) {
    throw std::runtime_error(std::string("signing kit: ") + what);
  }
}

std::string big_endian(const BIGNUM* number, std::size_t size) {
  std::string bytes(size, '\0');
  require(BN_bn2binpad(number, reinterpret_cast<unsigned char*>(bytes.data()),
                       static_cast<int>(size)) == static_cast<int>(size),
          "number too large");
  return bytes;
}

void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    out += static_cast<char>((value >> (8 * i)) & 0xff);
  }
}

using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)>;

std::string sign_with_digest(EVP_PKEY* key, const char* digest, std::string_view message) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  EVP_PKEY_CTX* key_context = nullptr;
  require(context &&
              EVP_DigestSignInit_ex(context.get(), &key_context, digest, nullptr, nullptr, key,
                                    nullptr) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(key_context, RSA_PKCS1_PADDING) == 1,
          "sign init");
  std::size_t length = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(message.data());
  require(EVP_DigestSign(context.get(), nullptr, &length, data, message.size()) == 1, "sign size");
  std::string signature(length, '\0');
  require(EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                         data, message.size()) == 1,
          "sign");
  signature.resize(length);
  return signature;
}

std::string sha256(std::string_view message) {
  std::string digest(32, '\0');
  unsigned int length = 0;
  require(
      EVP_Digest(message.data(), message.size(), reinterpret_cast<unsigned char*>(digest.data()),
                 &length, EVP_sha256(), nullptr) == 1 &&
          length == 32,
      "digest");
  return digest;
}

}  // namespace

SigningKey SigningKey::generate(std::uint32_t exponent) {
  PkeyContext context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), &EVP_PKEY_CTX_free);
  std::unique_ptr<BIGNUM, decltype(&BN_free)> e(BN_new(), &BN_free);
  require(context && e && BN_set_word(e.get(), exponent) == 1 &&
              EVP_PKEY_keygen_init(context.get()) == 1 &&
              EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), 2048) == 1 &&
              EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), e.get()) == 1,
          "keygen init");
  EVP_PKEY* key = nullptr;
  require(EVP_PKEY_generate(context.get(), &key) == 1, "keygen");
  return SigningKey(std::shared_ptr<EVP_PKEY>(key, &EVP_PKEY_free));
}

SigningKey SigningKey::from_private_key_pem(std::string_view pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  EVP_PKEY* key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr;
  require(key != nullptr, "read private key");
  return SigningKey(std::shared_ptr<EVP_PKEY>(key, &EVP_PKEY_free));
}

std::string SigningKey::private_key_pem() const {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  require(bio && PEM_write_bio_PrivateKey(bio.get(), key_.get(), nullptr, nullptr, 0, nullptr,
                                          nullptr) == 1,
          "write private key");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

std::string SigningKey::modulus() const {
  BIGNUM* n = nullptr;
  require(EVP_PKEY_get_bn_param(key_.get(), OSSL_PKEY_PARAM_RSA_N, &n) == 1, "modulus");
  std::unique_ptr<BIGNUM, decltype(&BN_free)> owned(n, &BN_free);
  return big_endian(n, 256);
}

std::uint32_t SigningKey::exponent() const {
  BIGNUM* e = nullptr;
  require(EVP_PKEY_get_bn_param(key_.get(), OSSL_PKEY_PARAM_RSA_E, &e) == 1, "exponent");
  std::unique_ptr<BIGNUM, decltype(&BN_free)> owned(e, &BN_free);
  return static_cast<std::uint32_t>(BN_get_word(e));
}

std::string SigningKey::public_key_blob() const {
  return make_public_key_blob({.exponent = exponent(), .modulus = modulus()});
}

std::string SigningKey::public_key_text() const { return base64_encode(public_key_blob()); }

std::string SigningKey::sign(std::string_view message) const {
  return sign_with_digest(key_.get(), "SHA256", message);
}

std::string SigningKey::sign_sha1(std::string_view message) const {
  return sign_with_digest(key_.get(), "SHA1", message);
}

std::string SigningKey::sign_without_null_parameters(std::string_view message) const {
  // SEQUENCE { SEQUENCE { OID sha256 }, OCTET STRING digest }: the DER DigestInfo with the
  // algorithm's NULL parameters left out.
  static constexpr unsigned char kPrefix[] = {0x30, 0x2f, 0x30, 0x0b, 0x06, 0x09, 0x60, 0x86, 0x48,
                                              0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x04, 0x20};
  return sign_encoded(std::string(reinterpret_cast<const char*>(kPrefix), sizeof kPrefix) +
                      sha256(message));
}

std::string SigningKey::sign_encoded(std::string_view digest_info) const {
  // Without a digest set, OpenSSL's PKCS#1 v1.5 signing pads and signs the given bytes as they are.
  PkeyContext context(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr), &EVP_PKEY_CTX_free);
  require(context && EVP_PKEY_sign_init(context.get()) == 1 &&
              EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PADDING) == 1,
          "raw sign init");
  std::size_t length = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(digest_info.data());
  require(EVP_PKEY_sign(context.get(), nullptr, &length, data, digest_info.size()) == 1,
          "raw sign size");
  std::string signature(length, '\0');
  require(EVP_PKEY_sign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                        data, digest_info.size()) == 1,
          "raw sign");
  signature.resize(length);
  return signature;
}

std::string make_public_key_blob(const BlobFields& fields) {
  std::string blob;
  blob += static_cast<char>(fields.type);
  blob += static_cast<char>(fields.version);
  put_le(blob, fields.reserved, 2);
  put_le(blob, fields.algorithm, 4);
  blob += fields.magic;
  put_le(blob, fields.bit_length, 4);
  put_le(blob, fields.exponent, 4);
  std::string modulus(fields.modulus.rbegin(), fields.modulus.rend());
  modulus.resize(fields.modulus_bytes, '\0');
  return blob + modulus;
}

}  // namespace tarnwhistle::testing
