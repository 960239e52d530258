// The production rules of the news configuration: every refusal with its text, and that a text
// that does not parse is told apart from one that parses but is not canonical.
#include "embedded_config/news_rules.h"
#include "embedded_config/texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "news/config.h"
#include "support/result_matchers.h"

namespace tarnwhistle::embedded_config {
namespace {

using news::NewsConfig;
using testing::FailedWith;
using testing::Succeeded;

const std::string kOrigin = "https://dist.tarnwhistle.test";
const std::string kFeed = kOrigin + "/news/desktop/news.json";

Status validate(std::vector<std::string> origins, std::string feed = kFeed) {
  return validate_news_config(NewsConfig{std::move(feed), std::move(origins)});
}

TEST(ValidateNewsConfig, TheCompiledInConfigurationPasses) {
  const std::string_view text = compiled_texts().news;
  EXPECT_TRUE(text.starts_with("{\r\n  \"feed_url\": \"https://"));
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
  EXPECT_EQ(text.find('\t'), std::string_view::npos);
  const Result<NewsConfig> config = news::parse_embedded_config();
  ASSERT_THAT(config, Succeeded());
  EXPECT_THAT(validate_news_config(*config), Succeeded());
  EXPECT_EQ(config->origins.size(), 1u);
  EXPECT_TRUE(config->feed_url.starts_with(config->origins[0] + "/news/"));
}

TEST(ValidateNewsConfig, OriginCountIsOneToEight) {
  EXPECT_THAT(validate({}), FailedWith("News origin quota refused"));
  std::vector<std::string> eight = {kOrigin};
  for (int i = 1; i < 8; ++i) {
    eight.push_back("https://mirror" + std::to_string(i) + ".tarnwhistle.test");
  }
  EXPECT_THAT(validate(eight), Succeeded());
  eight.push_back("https://mirror8.tarnwhistle.test");
  EXPECT_THAT(validate(eight), FailedWith("News origin quota refused"));
}

TEST(ValidateNewsConfig, EachOriginIsABareCanonicalNonLoopbackOrigin) {
  struct Case {
    std::string origin;
    const char* refusal;  // nullptr: passes
  };
  const std::vector<Case> cases = {
      {"https://news.tarnwhistle.test", nullptr},
      {"https://news.tarnwhistle.test:8443", nullptr},
      {"https://127.0.0.2", nullptr},
      {"https://[::2]", nullptr},
      {"https://xn--bcher-kva.example", nullptr},
      // Does not parse as an absolute URL: told apart from "not canonical".
      {"news.tarnwhistle.test", "News origin invalid"},
      {"", "News origin invalid"},
      {"https://", "News origin invalid"},
      {"https://exa mple.test", "News origin invalid"},
      {"https://news.tarnwhistle.test:99999", "News origin invalid"},
      // Parses, but is not exactly its own canonical origin.
      {"https://news.tarnwhistle.test/", "News production origin refused"},
      {"https://News.tarnwhistle.test", "News production origin refused"},
      {"https://news.tarnwhistle.test:443", "News production origin refused"},
      {"http://news.tarnwhistle.test", "News production origin refused"},
      {"HTTPS://news.tarnwhistle.test", "News production origin refused"},
      {"https://news.tarnwhistle.test/path", "News production origin refused"},
      {"https://news.tarnwhistle.test?q", "News production origin refused"},
      {"https://news.tarnwhistle.test#f", "News production origin refused"},
      {"https://user@news.tarnwhistle.test", "News production origin refused"},
      {"https://user:pw@news.tarnwhistle.test", "News production origin refused"},
      {"https://bücher.example", "News production origin refused"},
      {"ftp://news.tarnwhistle.test", "News production origin refused"},
      {"mailto:news@tarnwhistle.test", "News production origin refused"},
      {"https://localhost", "News production origin refused"},
      {"https://127.0.0.1", "News production origin refused"},
      {"https://[::1]", "News production origin refused"},
      {"https://localhost:8443", "News production origin refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin);
    // The feed stays on the first origin, so only the origin under test can refuse.
    const Status status = validate({kOrigin, c.origin});
    if (c.refusal == nullptr) {
      EXPECT_THAT(status, Succeeded());
    } else {
      EXPECT_THAT(status, FailedWith(c.refusal));
    }
  }
}

TEST(ValidateNewsConfig, ADuplicateOriginIsRefusedAtItsSecondOccurrence) {
  EXPECT_THAT(validate({kOrigin, "https://b.test", kOrigin}),
              FailedWith("News production origin refused"));
  // The first failure in list order wins: a bad origin before the duplicate decides.
  EXPECT_THAT(validate({kOrigin, "nohost", kOrigin}), FailedWith("News origin invalid"));
  // A refused origin is not remembered, so its later twin is judged on its own.
  EXPECT_THAT(validate({"https://b.test/", "https://b.test"}),
              FailedWith("News production origin refused"));
}

TEST(ValidateNewsConfig, TheFeedUrlIsCanonicalOnAListedOriginAndEndsInNewsJson) {
  struct Case {
    std::string feed;
    const char* refusal;  // nullptr: passes
  };
  const std::string long_folder(2049 - kOrigin.size() - std::string("//news.json").size(), 'a');
  const std::vector<Case> cases = {
      {kFeed, nullptr},
      {kOrigin + "/news.json", nullptr},
      {kOrigin + "/a/b/c/news.json", nullptr},
      {kOrigin + "/" + long_folder.substr(1) + "/news.json", nullptr},  // 2048 bytes
      {"not a url", "News feed invalid"},
      {"/news/desktop/news.json", "News feed invalid"},
      {"https://exa mple.test/news.json", "News feed invalid"},
      // Does not parse, whatever its length.
      {"https://" + long_folder + " /news.json", "News feed invalid"},
      {kOrigin + "/" + long_folder + "/news.json", "News production URL refused"},  // 2049
      {kFeed + "?v=1", "News production URL refused"},
      {kFeed + "#top", "News production URL refused"},
      {kOrigin + "/news/%6Cauncher/news.json", "News production URL refused"},
      {kOrigin + "/news\\launcher/news.json", "News production URL refused"},
      {kOrigin + "/news/desktop/news.json/", "News production URL refused"},
      {kOrigin + "/news/desktop/feed.json", "News production URL refused"},
      {kOrigin + "/news/desktop/xnews.json", "News production URL refused"},
      {kOrigin + "/news.jso", "News production URL refused"},
      {"https://other.tarnwhistle.test/news.json", "News production URL refused"},
      {"http://dist.tarnwhistle.test/news.json", "News production URL refused"},
      {"https://DIST.tarnwhistle.test/news.json", "News production URL refused"},
      {"https://dist.tarnwhistle.test:443/news.json", "News production URL refused"},
      {"https://user@dist.tarnwhistle.test/news.json", "News production URL refused"},
      {"https://:pw@dist.tarnwhistle.test/news.json", "News production URL refused"},
      {kOrigin + "/a/../news.json", "News production URL refused"},
      {kOrigin + "//news.json", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.feed);
    const Status status = validate({kOrigin}, c.feed);
    if (c.refusal == nullptr) {
      EXPECT_THAT(status, Succeeded());
    } else {
      EXPECT_THAT(status, FailedWith(c.refusal));
    }
  }
}

TEST(ValidateNewsConfig, OriginsAreCheckedBeforeTheFeed) {
  EXPECT_THAT(validate({"https://b.test/"}, "not a url"),
              FailedWith("News production origin refused"));
  EXPECT_THAT(validate({}, "not a url"), FailedWith("News origin quota refused"));
}

}  // namespace
}  // namespace tarnwhistle::embedded_config
