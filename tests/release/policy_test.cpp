// The trust policy rules, in their order: channel and floor, version, key id, origin count, then
// each origin.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "release/policy.h"
#include "support/result_matchers.h"

namespace tarnwhistle::release {
namespace {

using testing::FailedWith;
using testing::Succeeded;

Policy valid_policy() {
  return Policy{"stable", {"https://dist.tarnwhistle.test"}, "2.1.0", 2, "production-v1"};
}

Policy with_origin(std::string origin) {
  Policy policy = valid_policy();
  policy.origins = {std::move(origin)};
  return policy;
}

TEST(ValidatePolicy, AcceptsTheProductionShape) {
  EXPECT_THAT(validate_policy(valid_policy()), Succeeded());
  Policy highest = valid_policy();
  highest.minimum_sequence = 9007199254740991;
  EXPECT_THAT(validate_policy(highest), Succeeded());
}

TEST(ValidatePolicy, RefusesChannelSequenceVersionAndKeyInThatOrder) {
  struct Case {
    void (*change)(Policy&);
    const char* refusal;
  };
  const Case cases[] = {
      {[](Policy& p) { p.channel = "Stable"; }, "Invalid policy"},
      {[](Policy& p) { p.channel = "stable "; }, "Invalid policy"},
      {[](Policy& p) { p.minimum_sequence = 0; }, "Invalid policy"},
      {[](Policy& p) { p.minimum_sequence = 9007199254740992; }, "Invalid policy"},
      // The channel is checked before the version, the version before the key, the key before
      // the origins.
      {[](Policy& p) {
         p.channel = "";
         p.launcher_version = "x";
       },
       "Invalid policy"},
      {[](Policy& p) {
         p.launcher_version = "2.1";
         p.key_id = "-";
       },
       "Invalid version"},
      {[](Policy& p) { p.launcher_version = "9007199254740992.0.0"; }, "Version out of range"},
      {[](Policy& p) {
         p.key_id = "-v1";
         p.origins.clear();
       },
       "Invalid identity"},
      {[](Policy& p) { p.origins.clear(); }, "Invalid origin count"},
  };
  for (const Case& c : cases) {
    Policy policy = valid_policy();
    c.change(policy);
    EXPECT_THAT(validate_policy(policy), FailedWith(c.refusal));
  }
}

TEST(ValidatePolicy, CountsOrigins) {
  Policy policy = valid_policy();
  policy.origins.clear();
  for (int i = 0; i < 32; ++i) {
    policy.origins.push_back("https://host" + std::to_string(i) + ".example");
  }
  EXPECT_THAT(validate_policy(policy), Succeeded());
  policy.origins.push_back("https://host32.example");
  EXPECT_THAT(validate_policy(policy), FailedWith("Invalid origin count"));
}

TEST(ValidatePolicy, AcceptsOnlyBareLowerCaseDnsOrigins) {
  const std::string label63(63, 'a');
  std::string host253;
  while (host253.size() < 253) {
    host253 += host253.empty() ? "" : ".";
    host253 += std::string(std::min<std::size_t>(61, 253 - host253.size()), 'b');
  }
  ASSERT_EQ(host253.size(), 253u);
  for (const std::string& origin :
       {std::string("https://a"), std::string("https://dist-1.tarnwhistle.test"),
        "https://" + label63 + ".example", "https://" + host253, std::string("https://1.2.3.a")}) {
    EXPECT_THAT(validate_policy(with_origin(origin)), Succeeded()) << origin;
  }
  struct Case {
    std::string origin;
    const char* refusal;
  };
  const std::vector<Case> cases = {
      {"http://dist.example", "HTTPS origin required"},
      {"HTTPS://dist.example", "HTTPS origin required"},
      {"https:/", "HTTPS origin required"},
      {"https://", "DNS origin required"},
      {"https://127.0.0.1", "DNS origin required"},
      {"https://" + host253 + "b", "DNS origin required"},
      {"https://dist.example.", "Invalid DNS origin"},
      {"https://.dist.example", "Invalid DNS origin"},
      {"https://dist..example", "Invalid DNS origin"},
      {"https://dist.example:443", "Invalid DNS origin"},
      {"https://dist.example/", "Invalid DNS origin"},
      {"https://Dist.example", "Invalid DNS origin"},
      {"https://dist_1.example", "Invalid DNS origin"},
      {"https://-dist.example", "Invalid DNS origin"},
      {"https://dist-.example", "Invalid DNS origin"},
      {"https://user@dist.example", "Invalid DNS origin"},
      {"https://" + label63 + "a.example", "Invalid DNS origin"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(validate_policy(with_origin(c.origin)), FailedWith(c.refusal)) << c.origin;
  }
}

TEST(ValidatePolicy, RefusesARepeatedOriginAndChecksOriginsInOrder) {
  Policy policy = valid_policy();
  policy.origins = {"https://a.example", "https://b.example", "https://a.example"};
  EXPECT_THAT(validate_policy(policy), FailedWith("Duplicate origin"));
  // The second origin's own fault is found before the third one repeats the first.
  policy.origins = {"https://a.example", "http://b.example", "https://a.example"};
  EXPECT_THAT(validate_policy(policy), FailedWith("HTTPS origin required"));
}

}  // namespace
}  // namespace tarnwhistle::release
