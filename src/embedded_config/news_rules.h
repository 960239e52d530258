// The production rules of the compiled-in news configuration: a configuration the strict reader
// accepted is used only when every origin is a bare, canonical, non-loopback HTTPS origin and the
// feed URL is a canonical HTTPS URL on one of them ending in "/news.json".
#pragma once

#include "common/result.h"
#include "news/config.h"

namespace tarnwhistle::embedded_config {

// In this order, the first failure being the result: 1 to 8 origins ("News origin quota
// refused"); each origin in list order parses as an absolute URL ("News origin invalid"), then is
// exactly its own canonical origin, without user, query or fragment, not a loopback host and not
// listed before ("News production origin refused"); the feed URL parses ("News feed invalid"),
// then is at most 2048 bytes without \ ? # %, canonical https without user or password, on a
// listed origin, with a path of at least 10 bytes ending in "/news.json" ("News production URL
// refused"). A text that does not parse is never reported as merely not canonical.
[[nodiscard]] Status validate_news_config(const news::NewsConfig& config);

}  // namespace tarnwhistle::embedded_config
