// The check helper and the identity, digest, version and replay rules, case by case.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "release/check.h"
#include "support/result_matchers.h"

namespace tarnwhistle::release {
namespace {

using testing::FailedWith;
using testing::Succeeded;

TEST(Ensure, GivesTheFixedTextOnlyWhenTheConditionFails) {
  EXPECT_THAT(ensure(true, "Never shown"), Succeeded());
  EXPECT_THAT(ensure(false, "Shown exactly"), FailedWith("Shown exactly"));
}

TEST(CheckIdentity, AcceptsShortPlainAsciiNames) {
  for (const std::string& text :
       std::vector<std::string>{"a", "a-", "A.b_c-1", "0", std::string(64, 'x')}) {
    EXPECT_THAT(check_identity(text), Succeeded()) << text;
  }
  for (const std::string& text :
       std::vector<std::string>{"", "-a", ".a", "_a", std::string(65, 'x'), "caf\xc3\xa9", "a b",
                                "a/b", std::string("a\0b", 3)}) {
    EXPECT_THAT(check_identity(text), FailedWith("Invalid identity")) << text;
  }
}

TEST(CheckHexTexts, NeedExactLengthAndLowerCase) {
  const std::string digest(64, 'a');
  EXPECT_THAT(check_sha256_hex(digest), Succeeded());
  EXPECT_THAT(check_sha256_hex(std::string(63, 'a')), FailedWith("Invalid SHA256"));
  EXPECT_THAT(check_sha256_hex(std::string(65, 'a')), FailedWith("Invalid SHA256"));
  EXPECT_THAT(check_sha256_hex(std::string(63, 'a') + "A"), FailedWith("Invalid SHA256"));
  EXPECT_THAT(check_sha256_hex(std::string(63, 'a') + "g"), FailedWith("Invalid SHA256"));

  EXPECT_THAT(check_version_reference(std::string(32, '0')), Succeeded());
  EXPECT_THAT(check_version_reference(std::string(31, '0')),
              FailedWith("Invalid version reference"));
  EXPECT_THAT(check_version_reference(std::string(33, '0')),
              FailedWith("Invalid version reference"));
  EXPECT_THAT(check_version_reference(std::string(31, '0') + "F"),
              FailedWith("Invalid version reference"));
}

TEST(Sha256Hex, MatchesPublishedDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(ParseVersion, ReadsThreeCanonicalParts) {
  EXPECT_EQ(parse_version("0.0.0").value(), (Version{0, 0, 0}));
  EXPECT_EQ(parse_version("2.1.10").value(), (Version{2, 1, 10}));
  EXPECT_EQ(parse_version("9007199254740991.0.0").value(), (Version{9007199254740991, 0, 0}));
}

TEST(ParseVersion, RefusesTheFirstFailingPart) {
  const std::string twenty_digits(20, '9');
  struct Case {
    std::string text;
    const char* refusal;
  };
  const Case cases[] = {
      {"", "Invalid version"},
      {"1.2", "Invalid version"},
      {"1.2.3.4", "Invalid version"},
      {"1..3", "Invalid version"},
      {" 1.2.3", "Invalid version"},
      {"+1.2.3", "Invalid version"},
      {"1.2.3-beta", "Invalid version"},
      {"1.02.3", "Invalid version"},
      {"1.2.", "Invalid version"},
      {"9007199254740992.0.0", "Version out of range"},
      {"0.0.9007199254740992", "Version out of range"},
      {twenty_digits + ".0.0", "Version out of range"},
      {"18446744073709551616.0.0", "Version out of range"},
      {"01.2." + twenty_digits, "Invalid version"},
      {"1.2." + twenty_digits + ".4", "Invalid version"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(parse_version(c.text), FailedWith(c.refusal)) << c.text;
  }
}

TEST(Version, OrdersComponentByComponent) {
  EXPECT_GT(parse_version("1.10.0").value(), parse_version("1.9.9").value());
  EXPECT_GT(parse_version("2.0.0").value(), parse_version("1.99.99").value());
  EXPECT_EQ(parse_version("1.2.3").value(), parse_version("1.2.3").value());
}

TEST(CheckReplay, FollowsTheCommittedGeneration) {
  const std::string digest(64, 'a');
  const CommittedFacts committed{6, digest, "r6", "b6"};
  EXPECT_THAT(check_replay(std::nullopt, {1, "r6", "b6"}, "anything"), Succeeded());
  EXPECT_THAT(check_replay(committed, {5, "r5", "b5"}, digest), FailedWith("Replay refused"));
  // The same publication again: identities are not compared.
  EXPECT_THAT(check_replay(committed, {6, "other", "other"}, digest), Succeeded());
  EXPECT_THAT(check_replay(committed, {6, "r6", "b6"}, std::string(64, 'b')),
              FailedWith("Equal sequence differs"));
  EXPECT_THAT(check_replay(committed, {7, "r7", "b7"}, std::string(64, 'b')), Succeeded());
  EXPECT_THAT(check_replay(committed, {7, "r7", "b6"}, digest),
              FailedWith("Publication identity reused"));
  EXPECT_THAT(check_replay(committed, {7, "r6", "b7"}, digest),
              FailedWith("Publication identity reused"));
}

}  // namespace
}  // namespace tarnwhistle::release
