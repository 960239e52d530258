// What every news operation is given: the configured feed and origins, the news folder, the one
// news HTTPS client shared by all refreshes, and the clock that deadlines are measured on.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/result.h"
#include "http/client.h"

namespace tarnwhistle::news {

struct Runtime {
  std::string feed_url;
  std::vector<std::string> origins;
  std::filesystem::path directory;
  std::shared_ptr<http::Client> client;
  const Clock* clock = &Clock::real();
};

// The news client's time limits: 15 s to connect, 15 s for each wait on the server (the
// response head and each read of the body).
[[nodiscard]] inline http::Limits news_client_limits() {
  return http::Limits{.connect_timeout = std::chrono::seconds(15),
                      .head_timeout = std::chrono::seconds(15),
                      .idle_timeout = std::chrono::seconds(15)};
}

// The one news HTTPS client, built once and shared by every refresh: https only, no proxy, no
// redirects, no decoding, the news time limits. `options` carries only the test flavour's CA file
// and connect-to mapping (empty in production); its limits are replaced. A failure is
// "News TLS refused: {}" with the library's description.
[[nodiscard]] Result<std::shared_ptr<http::Client>> make_news_client(http::ClientOptions options);

}  // namespace tarnwhistle::news
