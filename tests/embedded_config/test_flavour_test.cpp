// The test flavour: the same loader over the test distribution host and the key pair made at
// build time, and the transport settings only this flavour reads from the environment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "embedded_config/config.h"
#include "embedded_config/transport.h"
#include "support/result_matchers.h"
#include "support/scoped_env.h"
#include "support/signing_kit.h"
#include "support/temp_dir.h"
#include "test/release_key.h"

namespace tarnwhistle::embedded_config {
namespace {

using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;

TEST(TestFlavour, LoadsOnTheTestHostWithTheBuildTimeKey) {
  const Result<EmbeddedConfig> config = load();
  ASSERT_THAT(config, Succeeded());
  EXPECT_EQ(config->trust.config.policy.origins,
            std::vector<std::string>{"https://dist.tarnwhistle.test"});
  EXPECT_EQ(config->news.feed_url, "https://dist.tarnwhistle.test/news/desktop/news.json");
  EXPECT_EQ(config->update.manifest_url,
            "https://dist.tarnwhistle.test/updates/launcher/desktop/launcher.json");

  // The private half lies in the build folder and matches the compiled-in public half.
  const testing::SigningKey key = testing::SigningKey::from_private_key_pem(
      testing::read_file(test_release_private_key_file()));
  EXPECT_EQ(key.public_key_text(), compiled_texts().public_key);
  EXPECT_EQ(config->trust.public_key.modulus(), key.modulus());
}

TEST(TestFlavour, TransportTakesTheCaFileAndTheMappingOfTheTestHostOnly) {
  const http::Limits limits{std::chrono::seconds(15), std::chrono::seconds(15)};
  struct Case {
    std::optional<std::string> ca_file;
    std::optional<std::string> connect_to;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt, true},
      {"/tmp/ca.pem", std::nullopt, true},
      {"/tmp/ca.pem", "dist.tarnwhistle.test:443:127.0.0.1:8443", true},
      {std::nullopt, "dist.tarnwhistle.test:443:", false},
      {std::nullopt, "dist.tarnwhistle.com:443:127.0.0.1:8443", false},
      {std::nullopt, "dist.tarnwhistle.test:8443:127.0.0.1:8443", false},
      {std::nullopt, "::127.0.0.1:8443", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connect_to.value_or("(no mapping)"));
    testing::ScopedEnv env;
    c.ca_file ? env.set("TARNWHISTLE_TEST_CA_FILE", *c.ca_file)
              : env.unset("TARNWHISTLE_TEST_CA_FILE");
    c.connect_to ? env.set("TARNWHISTLE_TEST_CONNECT_TO", *c.connect_to)
                 : env.unset("TARNWHISTLE_TEST_CONNECT_TO");
    const Result<http::ClientOptions> options = https_client_options(limits);
    if (!c.accepted) {
      EXPECT_THAT(options, FailedWith(kConnectToRefusedText));
      continue;
    }
    ASSERT_THAT(options, Succeeded());
    EXPECT_EQ(options->ca_file, c.ca_file.value_or(""));
    EXPECT_EQ(options->connect_to, c.connect_to.value_or(""));
    EXPECT_EQ(options->limits.idle_timeout, std::chrono::seconds(15));
  }
}

}  // namespace
}  // namespace tarnwhistle::embedded_config
