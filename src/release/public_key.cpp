// Reading the release signing key. The blob's fields are checked by our own code before OpenSSL
// sees them; OpenSSL then gets the bare modulus and exponent through EVP_PKEY_fromdata.
#include "release/public_key.h"

#include <algorithm>
#include <array>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>

#include "common/base64.h"
#include "common/utf8.h"
#include "release/check.h"

namespace tarnwhistle::release {
namespace {

constexpr std::size_t kModulusSize = 256;
constexpr std::size_t kModulusOffset = 20;

// Unicode White_Space: the key text is UTF-8, so "white space" around it means these code
// points, not only ASCII.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

// The code point starting at `text[i]` of valid UTF-8, and its length in bytes.
std::pair<char32_t, std::size_t> decode_at(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
  char32_t c = length == 1 ? lead : lead & (0x7f >> length);
  for (std::size_t k = 1; k < length; ++k) {
    c = c << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3f);
  }
  return {c, length};
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const auto [c, length] = decode_at(text, 0);
    if (!is_white_space(c)) {
      break;
    }
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) {
      --start;
    }
    if (!is_white_space(decode_at(text, start).first)) {
      break;
    }
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::uint32_t read_le32(std::string_view blob, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) {
    value = value << 8 | static_cast<unsigned char>(blob[offset + i]);
  }
  return value;
}

bool is_rsa2048_blob(std::string_view blob) {
  if (blob.size() != kPublicKeyBlobSize) {
    return false;
  }
  const std::uint32_t algorithm = read_le32(blob, 4);
  return blob[0] == 6 && blob[1] == 2 && blob[2] == 0 && blob[3] == 0 &&
         (algorithm == 0x2400 || algorithm == 0xa400) && blob.substr(8, 4) == "RSA1" &&
         read_le32(blob, 12) == 2048;
}

using BignumPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

BignumPtr make_bignum(std::string_view big_endian) {
  return BignumPtr(BN_bin2bn(reinterpret_cast<const unsigned char*>(big_endian.data()),
                             static_cast<int>(big_endian.size()), nullptr),
                   &BN_free);
}

// The OpenSSL key for an already checked modulus and exponent; null only when OpenSSL cannot
// allocate or refuses the pair.
std::shared_ptr<EVP_PKEY> build_evp_key(const BIGNUM* modulus, const BIGNUM* exponent) {
  std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> builder(OSSL_PARAM_BLD_new(),
                                                                          &OSSL_PARAM_BLD_free);
  if (!builder || OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_N, modulus) != 1 ||
      OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_RSA_E, exponent) != 1) {
    return nullptr;
  }
  std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(
      OSSL_PARAM_BLD_to_param(builder.get()), &OSSL_PARAM_free);
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr), &EVP_PKEY_CTX_free);
  EVP_PKEY* key = nullptr;
  if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
      EVP_PKEY_fromdata(context.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1) {
    return nullptr;
  }
  return std::shared_ptr<EVP_PKEY>(key, &EVP_PKEY_free);
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view text) {
  TW_TRY(ensure(is_valid_utf8(text), "Invalid public key UTF8"));
  const std::optional<std::string> blob = base64_decode_strict(trim_white_space(text));
  TW_TRY(ensure(blob.has_value(), "Invalid public key base64"));
  TW_TRY(ensure(is_rsa2048_blob(*blob), "Public RSA2048 CSP required"));

  const std::uint32_t exponent = read_le32(*blob, 16);
  std::string modulus = blob->substr(kModulusOffset, kModulusSize);
  std::reverse(modulus.begin(), modulus.end());
  const auto exponent_bytes =
      std::array<char, 4>{static_cast<char>(exponent >> 24), static_cast<char>(exponent >> 16),
                          static_cast<char>(exponent >> 8), static_cast<char>(exponent)};
  const BignumPtr n = make_bignum(modulus);
  const BignumPtr e = make_bignum(std::string_view(exponent_bytes.data(), exponent_bytes.size()));
  TW_TRY(ensure(n && e, "Invalid RSA public key"));
  // What an RSA implementation demands of a public key (the blob's 256 bytes already keep the
  // modulus within any 4096-bit limit).
  TW_TRY(ensure(
      BN_is_odd(n.get()) && BN_is_odd(e.get()) && exponent >= 3 && BN_cmp(e.get(), n.get()) < 0,
      "Invalid RSA public key"));
  TW_TRY(ensure(BN_num_bits(n.get()) == 2048, "RSA2048 required"));
  std::shared_ptr<EVP_PKEY> key = build_evp_key(n.get(), e.get());
  TW_TRY(ensure(key != nullptr, "Invalid RSA public key"));
  return PublicKey(std::move(modulus), exponent, std::move(key));
}

}  // namespace tarnwhistle::release
