#include "news/config.h"

#include "records/parse_json_record.h"

namespace tarnwhistle::news {

Result<NewsConfig> parse_config_text(std::string_view text) {
  return release::parse_json_record<NewsConfig>(text);
}

}  // namespace tarnwhistle::news
