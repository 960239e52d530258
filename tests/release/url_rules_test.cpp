// The download URL rules: each refusal, and that the first failing rule decides.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "release/url_rules.h"
#include "support/result_matchers.h"

namespace tarnwhistle::release {
namespace {

using testing::FailedWith;
using testing::Succeeded;

const std::string kOrigin = "https://dist.tarnwhistle.test";

Policy policy_with(std::vector<std::string> origins) {
  return Policy{"stable", std::move(origins), "2.1.0", 2, "production-v1"};
}

Status check(const std::string& url, const char* name = "client.zip") {
  return check_url(url, name, policy_with({"https://other.example", kOrigin}));
}

TEST(CheckUrl, AcceptsACanonicalUrlOnAPolicyOrigin) {
  EXPECT_THAT(check(kOrigin + "/files/client.zip"), Succeeded());
  EXPECT_THAT(check(kOrigin + "/client.zip"), Succeeded());
  EXPECT_THAT(check(kOrigin + "/updates/game/desktop/manifest.json", "manifest.json"), Succeeded());
  EXPECT_THAT(check(kOrigin + "/a.b/c-d/e_f/client.zip"), Succeeded());
}

TEST(CheckUrl, RefusesByTheFirstFailingRule) {
  struct Case {
    std::string url;
    const char* refusal;
  };
  // 2049 bytes in all; one byte less passes the character rule and meets the path length rule.
  const std::string long_path(2049 - kOrigin.size() - std::string("//client.zip").size(), 'a');
  const std::vector<Case> cases = {
      {kOrigin + "/" + long_path + "/client.zip", "Noncanonical URL"},
      {kOrigin + "/" + long_path.substr(1) + "/client.zip", "Path length refused"},
      {kOrigin + "/files/client .zip", "Noncanonical URL"},
      {kOrigin + "/files/%63lient.zip", "Noncanonical URL"},
      {kOrigin + "/files/client.zip?x=1", "Noncanonical URL"},
      {kOrigin + "/files/client.zip#top", "Noncanonical URL"},
      {kOrigin + "/files\\client.zip", "Noncanonical URL"},
      {kOrigin + "/files/cli\xc3\xa9nt.zip", "Noncanonical URL"},
      {kOrigin + "/files/client.zip\n", "Noncanonical URL"},
      {"http://dist.tarnwhistle.test/files/client.zip", "HTTPS required"},
      {"HTTPS://dist.tarnwhistle.test/files/client.zip", "HTTPS required"},
      {kOrigin, "URL path required"},
      {kOrigin + "/", "Path length refused"},
      {kOrigin + ":443/client.zip", "Origin refused"},
      {"https://user@dist.tarnwhistle.test/client.zip", "Origin refused"},
      {"https://DIST.tarnwhistle.test/client.zip", "Origin refused"},
      {"https://dist.tarnwhistle.test.evil.example/client.zip", "Origin refused"},
      {kOrigin + "/a//client.zip", "Path segment refused"},
      {kOrigin + "/a/../client.zip", "Path segment refused"},
      {kOrigin + "/./client.zip", "Path segment refused"},
      {kOrigin + "/con/client.zip", "Reserved Windows path"},
      {kOrigin + "/a:b/client.zip", "Path segment refused"},
      {kOrigin + "/files/Client.zip", "Unexpected URL filename"},
      {kOrigin + "/files/client.zip.part", "Unexpected URL filename"},
      {kOrigin + "/files/client.ZIP", "Unexpected URL filename"},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(check(c.url), FailedWith(c.refusal)) << c.url;
  }
  EXPECT_EQ((kOrigin + "/" + long_path + "/client.zip").size(), 2049u);
}

TEST(CheckUrl, RefusesWhatTheUrlParserRefusesOrRewrites) {
  // A policy that passes validate_policy can still hold a host that the parser refuses or
  // rewrites: a last label that is a number, a Punycode label that decodes to nothing valid, or a
  // hexadecimal IPv4 address.
  ASSERT_THAT(validate_policy(policy_with({"https://dist.123", "https://xn--a", "https://0x7f.1"})),
              Succeeded());
  EXPECT_THAT(
      check_url("https://dist.123/client.zip", "client.zip", policy_with({"https://dist.123"})),
      FailedWith("Invalid URL"));
  EXPECT_THAT(check_url("https://0x7f.1/client.zip", "client.zip", policy_with({"https://0x7f.1"})),
              FailedWith("URL normalization refused"));
  EXPECT_THAT(check_url("https://xn--a/client.zip", "client.zip", policy_with({"https://xn--a"})),
              FailedWith("Invalid URL"));
  // These pass the byte rules only because the policy was not validated.
  EXPECT_THAT(check_url("https://a:b@dist.example/client.zip", "client.zip",
                        policy_with({"https://a:b@dist.example"})),
              FailedWith("URL normalization refused"));
  EXPECT_THAT(check_url("https://dist.example:443/client.zip", "client.zip",
                        policy_with({"https://dist.example:443"})),
              FailedWith("URL normalization refused"));
  EXPECT_THAT(check_url("https://xn--bcher-kva.example/client.zip", "client.zip",
                        policy_with({"https://xn--bcher-kva.example"})),
              Succeeded());
}

}  // namespace
}  // namespace tarnwhistle::release
