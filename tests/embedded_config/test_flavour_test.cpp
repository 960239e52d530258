// The test flavour: the same loader over the test distribution host and the key pair made at
// build time, and the transport settings only this flavour reads from the environment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "embedded_config/config.h"
#include "embedded_config/news_start_up.h"
#include "embedded_config/transport.h"
#include "news/runtime.h"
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
  const http::Limits limits = news::news_client_limits();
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

// The news state at start-up: only configuration failures stop the launcher; a bad cache only
// decides the first snapshot.
TEST(NewsStartUp, ConfigurationFailuresAreFatalAndACacheNeverIs) {
  testing::TempDir temp;
  testing::ScopedEnv env;
  env.set("LOCALAPPDATA", temp.path().string());
  env.unset("TARNWHISTLE_TEST_CONNECT_TO");

  // The compiled-in texts and the flavour's client: the service starts with the empty snapshot.
  const Result<news::Service> started = start_news_service();
  ASSERT_THAT(started, Succeeded());
  EXPECT_EQ(started->runtime->feed_url, "https://dist.tarnwhistle.test/news/desktop/news.json");
  EXPECT_EQ(started->runtime->directory, temp.path() / "TarnwhistleLauncher" / "news");
  ASSERT_NE(started->runtime->client, nullptr);
  EXPECT_EQ(started->snapshot()->message,
            "Aucune actualité enregistrée. Actualisez pour lire la publication.");

  // A damaged cache: still started, with the refused-cache snapshot.
  testing::write_file(temp.path() / "TarnwhistleLauncher" / "news" / "news-cache.json", "{");
  const Result<news::Service> damaged = start_news_service();
  ASSERT_THAT(damaged, Succeeded());
  EXPECT_EQ(damaged->snapshot()->status, "error");
  EXPECT_TRUE(damaged->snapshot()->message.starts_with(
      "Cache des actualités refusé. Diagnostic : News cache JSON refused: "));

  // Fatal: a configuration text refused, a client that cannot be built.
  const Texts& texts = compiled_texts();
  Texts bad_news = texts;
  bad_news.news = "{}";
  const auto client = []() -> Result<std::shared_ptr<http::Client>> {
    return std::shared_ptr<http::Client>();
  };
  EXPECT_THAT(start_news_service(bad_news, client),
              testing::FailedStartingWith("Strict JSON refused: "));
  env.set("TARNWHISTLE_TEST_CONNECT_TO", "elsewhere:443:127.0.0.1:1");
  EXPECT_THAT(start_news_service(), FailedWith("News TLS refused: Test connect-to mapping refused"));
}

}  // namespace
}  // namespace tarnwhistle::embedded_config
