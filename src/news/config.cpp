/*
 * Builds the compiled-in configuration text around the build's distribution host and reads it with
 * the strict JSON record reader; a build without TW_DISTRIBUTION_HOST fails to compile.
 */
#include "news/config.h"

#include "records/parse_json_record.h"

#ifndef TW_DISTRIBUTION_HOST
#error "TW_DISTRIBUTION_HOST names the distribution host of the build"
#endif

namespace tarnwhistle::news {

std::string_view embedded_config_text() {
  // Adjacent literals join at compile time, and a static constant keeps the returned view valid
  // for the whole process.
  static constexpr std::string_view kText =
      "{\r\n"
      "  \"feed_url\": \"https://" TW_DISTRIBUTION_HOST
      "/news/launcher/news.json\",\r\n"
      "  \"origins\": [\r\n"
      "    \"https://" TW_DISTRIBUTION_HOST
      "\"\r\n"
      "  ]\r\n"
      "}\r\n";
  return kText;
}

Result<NewsConfig> parse_config_text(std::string_view text) {
  return release::parse_json_record<NewsConfig>(text);
}

Result<NewsConfig> parse_embedded_config() { return parse_config_text(embedded_config_text()); }

}  // namespace tarnwhistle::news
