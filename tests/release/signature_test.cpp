// The one accepted signature scheme against every near miss the signing kit can make.
#include <string>

#include <gtest/gtest.h>

#include "release/check.h"
#include "release/signature.h"
#include "support/signing_kit.h"

namespace tarnwhistle::release {
namespace {

using testing::SigningKey;

class VerifySignature : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    signer_ = new SigningKey(SigningKey::generate());
    other_ = new SigningKey(SigningKey::generate());
  }
  static void TearDownTestSuite() {
    delete signer_;
    delete other_;
  }
  static PublicKey key() { return cant_fail(parse_public_key(signer_->public_key_text())); }

  static inline SigningKey* signer_ = nullptr;
  static inline SigningKey* other_ = nullptr;
  const std::string message_ = R"({"format":1})";
};

TEST_F(VerifySignature, AcceptsSha256OverTheExactBytes) {
  EXPECT_TRUE(verify_rsa_sha256(key(), message_, signer_->sign(message_)));
  EXPECT_TRUE(verify_rsa_sha256(key(), "", signer_->sign("")));
}

TEST_F(VerifySignature, RefusesEveryOtherSignature) {
  const std::string good = signer_->sign(message_);
  std::string flipped = good;
  flipped[100] = static_cast<char>(flipped[100] ^ 1);
  const std::string refused[] = {
      signer_->sign(message_ + " "),
      signer_->sign_sha1(message_),
      signer_->sign_without_null_parameters(message_),
      other_->sign(message_),
      flipped,
      good.substr(0, 255),
      good + '\0',
      std::string(256, '\0'),
      std::string(256, '\xff'),
  };
  for (const std::string& signature : refused) {
    EXPECT_FALSE(verify_rsa_sha256(key(), message_, signature));
  }
}

TEST_F(VerifySignature, KitWritesTheDigestInfoWithNullParametersWhenAsked) {
  // Cross-check of the kit: the standard DigestInfo built by hand verifies, so the refusal of the
  // variant above is about its missing NULL alone.
  static constexpr unsigned char kPrefix[] = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60,
                                              0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02,
                                              0x01, 0x05, 0x00, 0x04, 0x20};
  const std::string digest = [this] {
    const std::string hex = sha256_hex(message_);
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
  }();
  const std::string encoded =
      std::string(reinterpret_cast<const char*>(kPrefix), sizeof kPrefix) + digest;
  EXPECT_TRUE(verify_rsa_sha256(key(), message_, signer_->sign_encoded(encoded)));
}

}  // namespace
}  // namespace tarnwhistle::release
