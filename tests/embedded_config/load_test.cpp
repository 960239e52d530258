// The embedded configuration loader: the shipped texts load, and each rule refuses its own
// variant of them with its own text, the first failing rule deciding.
#include "embedded_config/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "embedded_config/transport.h"
#include "support/result_matchers.h"
#include "support/scoped_env.h"
#include "support/signing_kit.h"

namespace tarnwhistle::embedded_config {
namespace {

using ::tarnwhistle::testing::FailedStartingWith;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;

// The shipped texts, owned, so that a variant can change one of them.
struct OwnedTexts {
  std::string distribution{compiled_texts().distribution};
  std::string update{compiled_texts().update};
  std::string public_key{compiled_texts().public_key};
  std::string historical{compiled_texts().historical};
  std::string news{compiled_texts().news};

  [[nodiscard]] Texts view() const { return {distribution, update, public_key, historical, news}; }
};

// The one origin of the shipped texts, whatever host the build was given.
std::string shipped_origin() {
  const Result<EmbeddedConfig> config = load();
  return config ? config->trust.config.policy.origins.at(0) : std::string();
}

// Replaces the first `from` in `text`; the test fails when there is none.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) {
    text.replace(at, from.size(), to);
  }
  return text;
}

const testing::SigningKey& history_key() {
  static const testing::SigningKey key = testing::SigningKey::generate();
  return key;
}

std::string historical_entry(const std::string& channel, const std::string& key_text) {
  return R"({"policy":{"channel":")" + channel +
         R"(","origins":["https://old.tarnwhistle.test"],"launcher_version":"2.0.0",)"
         R"("minimum_sequence":1,"key_id":"production-v0"},"public_key":")" +
         key_text + R"("})";
}

std::string historical_list(std::size_t count, const std::string& channel = "stable") {
  std::string list = "[";
  for (std::size_t i = 0; i < count; ++i) {
    list += (i == 0 ? "" : ",") + historical_entry(channel, history_key().public_key_text());
  }
  return list + "]\n";
}

TEST(EmbeddedConfigLoad, TheShippedTextsLoadWithTheirTableValues) {
  const Result<EmbeddedConfig> config = load();
  ASSERT_THAT(config, Succeeded());
  const std::string origin = config->trust.config.policy.origins.at(0);
  ASSERT_TRUE(origin.starts_with("https://"));

  const release::Policy& policy = config->trust.config.policy;
  EXPECT_EQ(policy.channel, "stable");
  EXPECT_EQ(policy.origins, std::vector<std::string>{origin});
  EXPECT_EQ(policy.launcher_version, "2.1.0");
  EXPECT_EQ(policy.minimum_sequence, 2u);
  EXPECT_EQ(policy.key_id, "production-v1");
  EXPECT_EQ(config->trust.config.manifest_url, origin + "/updates/game/desktop/manifest.json");
  EXPECT_EQ(config->trust.config.signature_url, origin + "/updates/game/desktop/manifest.sig");
  EXPECT_FALSE(config->trust.config.fixture.has_value());
  EXPECT_TRUE(config->trust.historical.empty());
  EXPECT_EQ(compiled_texts().historical, "[]\n");
  EXPECT_EQ(compiled_texts().public_key.size(), 368u);

  const update::UpdateConfig expected_update{
      .enabled = true,
      .version = "2.1.0",
      .sequence = 4,
      .helper_version = 2,
      .minimum_sequence = 4,
      .manifest_url = origin + "/updates/launcher/desktop/launcher.json",
      .signature_url = origin + "/updates/launcher/desktop/launcher.sig"};
  EXPECT_EQ(config->update, expected_update);
  EXPECT_EQ(config->news.feed_url, origin + "/news/desktop/news.json");
  EXPECT_EQ(config->news.origins, std::vector<std::string>{origin});
  // The news text keeps its two-space indentation and CRLF line breaks.
  EXPECT_TRUE(compiled_texts().news.starts_with("{\r\n  \"feed_url\""));

  // Every call gives the same configuration.
  const Result<EmbeddedConfig> again = load();
  ASSERT_THAT(again, Succeeded());
  EXPECT_EQ(again->trust.public_key, config->trust.public_key);
  EXPECT_EQ(again->update, config->update);
}

TEST(EmbeddedConfigLoad, TheShippedExecutableNeverReadsTheTestTransportVariables) {
  testing::ScopedEnv env;
  env.set("TARNWHISTLE_TEST_CA_FILE", "/tmp/ca.pem");
  env.set("TARNWHISTLE_TEST_CONNECT_TO", "dist.tarnwhistle.test:443:127.0.0.1:8443");
  const Result<http::ClientOptions> options =
      https_client_options({std::chrono::seconds(15), std::chrono::seconds(15)});
  ASSERT_THAT(options, Succeeded());
  EXPECT_EQ(options->ca_file, "");
  EXPECT_EQ(options->connect_to, "");
  EXPECT_EQ(options->limits.connect_timeout, std::chrono::seconds(15));
}

// One variant of the shipped texts and the text it must be refused with.
struct Variant {
  std::string what;
  void (*change)(OwnedTexts& texts, const std::string& origin);
  std::string refusal;
  bool prefix_only = false;  // the reader's message follows the fixed text
};

TEST(EmbeddedConfigLoad, EachRuleRefusesItsVariantWithItsText) {
  const std::string origin = shipped_origin();
  ASSERT_FALSE(origin.empty());
  const std::vector<Variant> variants = {
      // 1: the distribution text, read strictly.
      {"distribution unknown key",
       [](OwnedTexts& t, const std::string&) {
         t.distribution = replaced(t.distribution, "\"fixture\"", "\"extra\": 1, \"fixture\"");
       },
       "Strict JSON refused: ", true},
      {"distribution repeated key",
       [](OwnedTexts& t, const std::string&) {
         t.distribution = replaced(t.distribution, "\"fixture\"", "\"fixture\": null, \"fixture\"");
       },
       "Strict JSON refused: ", true},
      {"distribution missing key",
       [](OwnedTexts& t, const std::string&) {
         t.distribution = replaced(t.distribution, ",\n  \"fixture\": null", "");
       },
       "Strict JSON refused: ", true},
      {"distribution trailing text",
       [](OwnedTexts& t, const std::string&) { t.distribution += "x"; }, "Strict JSON refused: ",
       true},
      // 2: the distribution policy.
      {"policy channel",
       [](OwnedTexts& t, const std::string&) {
         t.distribution = replaced(t.distribution, "\"stable\"", "\"beta\"");
       },
       "Invalid policy"},
      {"policy origin over http",
       [](OwnedTexts& t, const std::string&) {
         t.distribution = replaced(t.distribution, "[\"https://", "[\"http://");
       },
       "HTTPS origin required"},
      // 3: the update text, read strictly.
      {"update enabled as text",
       [](OwnedTexts& t, const std::string&) {
         t.update = replaced(t.update, "\"enabled\": true", "\"enabled\": \"true\"");
       },
       "Strict JSON refused: ", true},
      {"update negative sequence",
       [](OwnedTexts& t, const std::string&) {
         t.update = replaced(t.update, "\"sequence\": 4", "\"sequence\": -4");
       },
       "Strict JSON refused: ", true},
      {"update unknown key",
       [](OwnedTexts& t, const std::string&) {
         t.update = replaced(t.update, "\"enabled\"", "\"channel\": \"stable\", \"enabled\"");
       },
       "Strict JSON refused: ", true},
      // 4: the update version.
      {"update version malformed",
       [](OwnedTexts& t, const std::string&) {
         t.update = replaced(t.update, "\"2.1.0\"", "\"2.1\"");
       },
       "Invalid version"},
      // 5: helper version and sequences.
      {"helper version 3",
       [](OwnedTexts& t, const std::string&) {
         t.update = replaced(t.update, "\"helper_version\": 2", "\"helper_version\": 3");
       },
       "Launcher embedded configuration refused"},
      {"sequence 0",
       [](OwnedTexts& t, const std::string&) {
         t.update = replaced(t.update, "\"sequence\": 4", "\"sequence\": 0");
       },
       "Launcher embedded configuration refused"},
      {"sequence 2^53",
       [](OwnedTexts& t, const std::string&) {
         t.update = replaced(t.update, "\"sequence\": 4", "\"sequence\": 9007199254740992");
       },
       "Launcher embedded configuration refused"},
      {"minimum sequence above sequence",
       [](OwnedTexts& t, const std::string&) {
         t.update = replaced(t.update, "\"minimum_sequence\": 4", "\"minimum_sequence\": 5");
       },
       "Launcher embedded configuration refused"},
      {"minimum sequence 0",
       [](OwnedTexts& t, const std::string&) {
         t.update = replaced(t.update, "\"minimum_sequence\": 4", "\"minimum_sequence\": 0");
       },
       "Launcher embedded configuration refused"},
      // 6: the public key.
      {"public key not Base64",
       [](OwnedTexts& t, const std::string&) { t.public_key[10] = '*'; },
       "Invalid public key base64"},
      {"public key of a short blob",
       [](OwnedTexts& t, const std::string&) { t.public_key = "BgIAAAAkAABSU0Ex"; },
       "Public RSA2048 CSP required"},
      // 7: the historical trust text.
      {"historical not a list",
       [](OwnedTexts& t, const std::string&) { t.historical = "{}\n"; }, "Strict JSON refused: ",
       true},
      {"historical empty text",
       [](OwnedTexts& t, const std::string&) { t.historical.clear(); }, "JSON size/BOM refused"},
      // 8: at most 8 entries, counted before any entry is checked.
      {"nine historical entries",
       [](OwnedTexts& t, const std::string&) { t.historical = historical_list(9); },
       "Launcher historical trust quota refused"},
      {"nine bad historical entries",
       [](OwnedTexts& t, const std::string&) { t.historical = historical_list(9, "beta"); },
       "Launcher historical trust quota refused"},
      // 9: each entry's policy, then its key.
      {"historical entry policy",
       [](OwnedTexts& t, const std::string&) { t.historical = historical_list(2, "beta"); },
       "Invalid policy"},
      {"historical entry key",
       [](OwnedTexts& t, const std::string&) {
         t.historical = "[" + historical_entry("stable", "AAAA") + "]";
       },
       "Public RSA2048 CSP required"},
      // 10: the launcher publication URLs.
      {"launcher manifest on another origin",
       [](OwnedTexts& t, const std::string& origin) {
         t.update = replaced(t.update, origin + "/updates/launcher/desktop/launcher.json",
                             "https://elsewhere.tarnwhistle.test/updates/launcher/desktop/launcher.json");
       },
       "Origin refused"},
      {"launcher signature named like the manifest",
       [](OwnedTexts& t, const std::string&) {
         t.update = replaced(t.update, "launcher.sig", "launcher.json");
       },
       "Unexpected URL filename"},
      // 11: no fixture.
      {"fixture present",
       [](OwnedTexts& t, const std::string& origin) {
         t.distribution = replaced(t.distribution, "\"fixture\": null",
                                   "\"fixture\": {\"origin\": \"" + origin +
                                       "\", \"certificate_sha256\": \"" + std::string(64, 'a') +
                                       "\"}");
       },
       "Production fixture trust refused"},
      // 12: this build's version, enabled.
      {"both versions 2.1.1",
       [](OwnedTexts& t, const std::string&) {
         t.update = replaced(t.update, "\"2.1.0\"", "\"2.1.1\"");
         t.distribution = replaced(t.distribution, "\"2.1.0\"", "\"2.1.1\"");
       },
       "Production version refused"},
      {"policy version only",
       [](OwnedTexts& t, const std::string&) {
         t.distribution = replaced(t.distribution, "\"2.1.0\"", "\"2.1.1\"");
       },
       "Production version refused"},
      {"disabled",
       [](OwnedTexts& t, const std::string&) {
         t.update = replaced(t.update, "\"enabled\": true", "\"enabled\": false");
       },
       "Production version refused"},
      // 13: sequence floors.
      {"update minimum sequence 1",
       [](OwnedTexts& t, const std::string&) {
         t.update = replaced(t.update, "\"minimum_sequence\": 4", "\"minimum_sequence\": 1");
       },
       "Production sequence floor refused"},
      {"policy minimum sequence 1",
       [](OwnedTexts& t, const std::string&) {
         t.distribution = replaced(t.distribution, "\"minimum_sequence\": 2", "\"minimum_sequence\": 1");
       },
       "Production sequence floor refused"},
      // 14: the release manifest URLs.
      {"game manifest named otherwise",
       [](OwnedTexts& t, const std::string&) {
         t.distribution = replaced(t.distribution, "manifest.json", "release.json");
       },
       "Unexpected URL filename"},
      {"game signature with a query",
       [](OwnedTexts& t, const std::string&) {
         t.distribution = replaced(t.distribution, "manifest.sig", "manifest.sig?x=1");
       },
       "Noncanonical URL"},
      // 15: the news text.
      {"news extra key",
       [](OwnedTexts& t, const std::string&) {
         t.news = replaced(t.news, "\"origins\"", "\"refresh\": 1,\r\n  \"origins\"");
       },
       "Strict JSON refused: ", true},
      {"news byte-order mark",
       [](OwnedTexts& t, const std::string&) { t.news = "\xEF\xBB\xBF" + t.news; },
       "JSON size/BOM refused"},
      // 16: the news rules.
      {"news without origins",
       [](OwnedTexts& t, const std::string& origin) {
         t.news = replaced(t.news, "\"" + origin + "\"", "");
       },
       "News origin quota refused"},
      {"news feed named otherwise",
       [](OwnedTexts& t, const std::string&) {
         t.news = replaced(t.news, "/news.json", "/feed.json");
       },
       "News production URL refused"},
  };
  for (const Variant& variant : variants) {
    SCOPED_TRACE(variant.what);
    OwnedTexts texts;
    variant.change(texts, origin);
    const Result<EmbeddedConfig> config = load_from(texts.view());
    if (variant.prefix_only) {
      EXPECT_THAT(config, FailedStartingWith(variant.refusal));
      if (!config) {
        EXPECT_GT(config.error().size(), variant.refusal.size()) << "the reader's message";
      }
    } else {
      EXPECT_THAT(config, FailedWith(variant.refusal));
    }
  }
}

TEST(EmbeddedConfigLoad, TheFirstFailingRuleDecides) {
  const std::string origin = shipped_origin();
  struct Case {
    std::string what;
    OwnedTexts texts;
    std::string refusal;
  };
  std::vector<Case> cases;
  {
    // 5 before 12: a bad helper version with another build version.
    OwnedTexts t;
    t.update = replaced(replaced(t.update, "\"2.1.0\"", "\"2.1.1\""), "\"helper_version\": 2",
                        "\"helper_version\": 3");
    cases.push_back({"numbers before version", t, "Launcher embedded configuration refused"});
  }
  {
    // 11 before 12 and 13.
    OwnedTexts t;
    t.distribution = replaced(
        replaced(t.distribution, "\"minimum_sequence\": 2", "\"minimum_sequence\": 1"),
        "\"fixture\": null", "\"fixture\": {\"origin\": \"o\", \"certificate_sha256\": \"c\"}");
    t.update = replaced(t.update, "\"2.1.0\"", "\"2.1.1\"");
    t.distribution = replaced(t.distribution, "\"2.1.0\"", "\"2.1.1\"");
    cases.push_back({"fixture before version and floor", t, "Production fixture trust refused"});
  }
  {
    // 6 before 7 and 10.
    OwnedTexts t;
    t.public_key = "";
    t.historical = "nonsense";
    t.update = replaced(t.update, "launcher.sig", "launcher.json");
    cases.push_back({"key before history and URLs", t, "Public RSA2048 CSP required"});
  }
  {
    // 10 before 11.
    OwnedTexts t;
    t.update = replaced(t.update, "launcher.sig", "launcher.json");
    t.distribution = replaced(t.distribution, "\"fixture\": null",
                              "\"fixture\": {\"origin\": \"o\", \"certificate_sha256\": \"c\"}");
    cases.push_back({"launcher URLs before fixture", t, "Unexpected URL filename"});
  }
  {
    // 14 before 15.
    OwnedTexts t;
    t.distribution = replaced(t.distribution, "manifest.json", "release.json");
    t.news = "{}";
    cases.push_back({"game URLs before news", t, "Unexpected URL filename"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(load_from(c.texts.view()), FailedWith(c.refusal));
  }
}

TEST(EmbeddedConfigLoad, HistoricalEntriesAreKeptInOrderWithTheirKeys) {
  const testing::SigningKey second = testing::SigningKey::generate();
  OwnedTexts texts;
  std::string list = "[";
  for (int i = 0; i < 8; ++i) {
    const std::string key = i == 7 ? second.public_key_text() : history_key().public_key_text();
    std::string entry = historical_entry("stable", key);
    entry = replaced(entry, "production-v0", "production-v0" + std::to_string(i));
    list += (i == 0 ? "" : ",") + entry;
  }
  texts.historical = list + "]";
  const Result<EmbeddedConfig> config = load_from(texts.view());
  ASSERT_THAT(config, Succeeded());
  ASSERT_EQ(config->trust.historical.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(config->trust.historical[i].policy.key_id, "production-v0" + std::to_string(i));
  }
  EXPECT_EQ(config->trust.historical[0].public_key.modulus(), history_key().modulus());
  EXPECT_EQ(config->trust.historical[7].public_key.modulus(), second.modulus());
  // The array form of an entry reads as the object form does.
  texts.historical = R"([[{"channel":"stable","origins":["https://old.tarnwhistle.test"],)"
                     R"("launcher_version":"2.0.0","minimum_sequence":1,"key_id":"v0"},")" +
                     history_key().public_key_text() + "\"]]";
  EXPECT_THAT(load_from(texts.view()), Succeeded());
}

}  // namespace
}  // namespace tarnwhistle::embedded_config
