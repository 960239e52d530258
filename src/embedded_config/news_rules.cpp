#include "embedded_config/news_rules.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "release/check.h"
#include "url/url.h"

namespace tarnwhistle::embedded_config {
namespace {

using release::ensure;

bool is_loopback_host(const url::Url& parsed) {
  return parsed.host == "localhost" || parsed.host == "127.0.0.1" || parsed.host == "[::1]";
}

bool is_production_origin(std::string_view text, const url::Url& parsed) {
  return parsed.scheme == "https" && parsed.origin() == text &&
         parsed.serialize() == std::string(text) + "/" && parsed.username.empty() &&
         parsed.password.empty() && !parsed.query && !parsed.fragment && !is_loopback_host(parsed);
}

bool is_production_feed(std::string_view text, const url::Url& parsed,
                        const std::vector<std::string>& origins) {
  const bool plain_bytes =
      text.size() <= 2048 && text.find_first_of("\\?#%") == std::string_view::npos;
  const std::string path = parsed.pathname();
  return plain_bytes && parsed.scheme == "https" && parsed.serialize() == text &&
         parsed.username.empty() && parsed.password.empty() &&
         std::find(origins.begin(), origins.end(), parsed.origin()) != origins.end() &&
         path.size() >= 10 && path.ends_with("/news.json");
}

}  // namespace

Status validate_news_config(const news::NewsConfig& config) {
  TW_TRY(
      ensure(!config.origins.empty() && config.origins.size() <= 8, "News origin quota refused"));
  std::set<std::string_view> seen;
  for (const std::string& origin : config.origins) {
    const std::optional<url::Url> parsed = url::parse(origin);
    TW_TRY(ensure(parsed.has_value(), "News origin invalid"));
    TW_TRY(ensure(is_production_origin(origin, *parsed) && !seen.contains(origin),
                  "News production origin refused"));
    seen.insert(origin);
  }
  const std::optional<url::Url> feed = url::parse(config.feed_url);
  TW_TRY(ensure(feed.has_value(), "News feed invalid"));
  TW_TRY(ensure(is_production_feed(config.feed_url, *feed, config.origins),
                "News production URL refused"));
  return {};
}

}  // namespace tarnwhistle::embedded_config
