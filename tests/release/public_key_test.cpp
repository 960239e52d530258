// Reading the compiled-in key text: Base64 form, blob header, and the RSA rules in their order.
#include <string>

#include <gtest/gtest.h>

#include "common/base64.h"
#include "release/public_key.h"
#include "support/result_matchers.h"
#include "support/signing_kit.h"

namespace tarnwhistle::release {
namespace {

using testing::BlobFields;
using testing::FailedWith;
using testing::make_public_key_blob;
using testing::SigningKey;
using testing::Succeeded;

// A 2048-bit odd modulus; the reader checks form, not primality.
std::string odd_modulus() {
  std::string modulus(256, '\x5a');
  modulus.front() = '\xc1';
  modulus.back() = '\x01';
  return modulus;
}

Result<PublicKey> parse_blob(const BlobFields& fields) {
  return parse_public_key(base64_encode(make_public_key_blob(fields)));
}

TEST(ParsePublicKey, ReadsTheKitKeyText) {
  const SigningKey key = SigningKey::generate();
  const std::string text = key.public_key_text();
  EXPECT_EQ(text.size(), kPublicKeyTextSize);
  EXPECT_EQ(text.find('='), std::string::npos);
  const Result<PublicKey> parsed = parse_public_key(text);
  ASSERT_THAT(parsed, Succeeded());
  EXPECT_EQ(parsed->modulus(), key.modulus());
  EXPECT_EQ(parsed->exponent(), 65537u);
  EXPECT_NE(parsed->evp(), nullptr);
}

TEST(ParsePublicKey, IgnoresSurroundingWhiteSpaceOnly) {
  const std::string text = SigningKey::generate().public_key_text();
  EXPECT_THAT(parse_public_key(" \r\n\t" + text + "\n "), Succeeded());
  // Unicode white space (here U+3000 and U+00A0) is white space too.
  EXPECT_THAT(parse_public_key("\xe3\x80\x80" + text + "\xc2\xa0"), Succeeded());
  EXPECT_THAT(parse_public_key(text.substr(0, 76) + "\n" + text.substr(76)),
              FailedWith("Invalid public key base64"));
}

TEST(ParsePublicKey, RefusesTextThatIsNotCanonicalBase64) {
  const std::string text = SigningKey::generate().public_key_text();
  EXPECT_THAT(parse_public_key(text.substr(0, 367)), FailedWith("Invalid public key base64"));
  std::string outside = text;
  outside[100] = '-';
  EXPECT_THAT(parse_public_key(outside), FailedWith("Invalid public key base64"));
  EXPECT_THAT(parse_public_key(text + "===="), FailedWith("Invalid public key base64"));
  EXPECT_THAT(parse_public_key(text.substr(0, 100) + "\xff" + text.substr(101)),
              FailedWith("Invalid public key UTF8"));
}

TEST(ParsePublicKey, RefusesBlobsThatAreNotAnRsa2048PublicKeyBlob) {
  const std::string blob = make_public_key_blob({.modulus = odd_modulus()});
  EXPECT_THAT(parse_public_key(base64_encode(blob)), Succeeded());
  EXPECT_THAT(parse_public_key(base64_encode(blob.substr(0, 275))),
              FailedWith("Public RSA2048 CSP required"));
  EXPECT_THAT(parse_public_key(base64_encode(blob + "\x01")),
              FailedWith("Public RSA2048 CSP required"));
  EXPECT_THAT(parse_public_key(""), FailedWith("Public RSA2048 CSP required"));

  EXPECT_THAT(parse_blob({.algorithm = 0xa400, .modulus = odd_modulus()}), Succeeded());
  const BlobFields refused[] = {
      {.type = 7, .modulus = odd_modulus()},
      {.version = 1, .modulus = odd_modulus()},
      {.reserved = 1, .modulus = odd_modulus()},
      {.algorithm = 0x2401, .modulus = odd_modulus()},
      {.magic = "RSA2", .modulus = odd_modulus()},
      {.bit_length = 4096, .modulus = odd_modulus()},
      {.bit_length = 1024, .modulus = odd_modulus()},
  };
  for (const BlobFields& fields : refused) {
    EXPECT_THAT(parse_blob(fields), FailedWith("Public RSA2048 CSP required"));
  }
}

TEST(ParsePublicKey, AppliesTheRsaRulesBeforeTheLengthRule) {
  std::string even = odd_modulus();
  even.back() = '\x02';
  std::string short_modulus = odd_modulus();
  short_modulus.front() = '\x41';  // top bit clear: 2047 bits
  std::string three(256, '\0');
  three.back() = '\x03';

  EXPECT_THAT(parse_blob({.exponent = 3, .modulus = odd_modulus()}), Succeeded());
  EXPECT_THAT(parse_blob({.exponent = 65538, .modulus = odd_modulus()}),
              FailedWith("Invalid RSA public key"));
  EXPECT_THAT(parse_blob({.exponent = 1, .modulus = odd_modulus()}),
              FailedWith("Invalid RSA public key"));
  EXPECT_THAT(parse_blob({.exponent = 0, .modulus = odd_modulus()}),
              FailedWith("Invalid RSA public key"));
  EXPECT_THAT(parse_blob({.modulus = even}), FailedWith("Invalid RSA public key"));
  // The exponent must be below the modulus; this modulus is also far too short, but that
  // rule comes after.
  EXPECT_THAT(parse_blob({.modulus = three}), FailedWith("Invalid RSA public key"));
  EXPECT_THAT(parse_blob({.modulus = short_modulus}), FailedWith("RSA2048 required"));
}

}  // namespace
}  // namespace tarnwhistle::release
