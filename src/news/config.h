// The news configuration compiled into the executable: where the feed lives and which HTTPS
// origins news and images may come from. Its strict reader is here; the production rules that
// every accepted configuration must meet are embedded_config::validate_news_config.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/result.h"
#include "records/record.h"

namespace tarnwhistle::news {

struct NewsConfig {
  // Absolute HTTPS URL of the feed document.
  std::string feed_url;
  // The origins ("https://host[:port]") of every news download: 1 to 8 entries.
  std::vector<std::string> origins;

  static constexpr std::string_view kRecordName = "NewsConfig";
  static constexpr auto fields() {
    return std::tuple{records::field("feed_url", &NewsConfig::feed_url),
                      records::field("origins", &NewsConfig::origins)};
  }
  friend bool operator==(const NewsConfig&, const NewsConfig&) = default;
};

// Reads a configuration text: the record guard ("JSON size/BOM refused"), then the strict reader
// ("Strict JSON refused: {}" naming the missing, repeated or unknown field).
[[nodiscard]] Result<NewsConfig> parse_config_text(std::string_view text);

// parse_config_text of the compiled-in text (a JSON object with two-space indentation and CRLF
// line breaks). Defined beside the texts, by the configuration flavour the program links.
[[nodiscard]] Result<NewsConfig> parse_embedded_config();

}  // namespace tarnwhistle::news
