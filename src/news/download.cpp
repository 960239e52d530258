/*
 * Implements the URL rule and the one-shot HTTPS download. The URL is checked before the deadline
 * and the GET. The response head yields the MIME and the announced length. A fixed 64 KiB area
 * then feeds the body, with the deadline and the byte limit checked after every read.
 */
#include "news/download.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "http/curl_client.h"
#include "news/response_head.h"
#include "release/check.h"
#include "url/url.h"

namespace tarnwhistle::news {
namespace {

using release::ensure;

constexpr std::size_t kReadBytes = 65'536;

bool is_allowed_url(std::string_view text, const url::Url& parsed,
                    std::span<const std::string> origins) {
  // Comparing the serialization with the input accepts only URLs already in canonical form; the
  // origin must equal one listed entry as a whole string.
  return parsed.scheme == "https" && parsed.serialize() == text && parsed.username.empty() &&
         parsed.password.empty() && !parsed.fragment &&
         std::find(origins.begin(), origins.end(), parsed.origin()) != origins.end();
}

}  // namespace

Status check_url(std::string_view url, std::span<const std::string> origins) {
  // The cheap size and backslash test runs first, so the parser never sees an overlong input.
  TW_TRY(ensure(url.size() <= 2048 && url.find('\\') == std::string_view::npos,
                "News URL quota or backslash refused"));
  const std::optional<url::Url> parsed = url::parse(url);
  TW_TRY(ensure(parsed.has_value(), "News URL invalid"));
  TW_TRY(ensure(is_allowed_url(url, *parsed, origins), "News URL origin or credentials refused"));
  return {};
}

Result<std::shared_ptr<http::Client>> make_news_client(http::ClientOptions options) {
  options.limits = news_client_limits();
  TW_ASSIGN_OR_RETURN_WRAP(std::shared_ptr<http::Client> client, http::make_curl_client(options),
                           "News TLS refused: {}");
  return client;
}

std::string https_read_refused(std::string_view cause) {
  return wrap_text("News HTTPS read refused: {}", cause);
}

Result<Download> fetch_https(const Runtime& runtime, std::string_view url, std::uint64_t limit,
                             Clock::Steady::time_point refresh_started) {
  // Checked before the request and again after every read, including the final empty read.
  const auto within_deadline = [&] {
    return ensure(runtime.clock->now() - refresh_started <= kRefreshDeadline,
                  "News refresh total deadline exceeded");
  };
  TW_TRY(check_url(url, runtime.origins));
  TW_TRY(within_deadline());
  // The request carries only the Accept header libcurl would send by itself.
  const http::Header accept{"accept", "*/*"};
  TW_ASSIGN_OR_RETURN_WRAP(const std::unique_ptr<http::Response> response,
                           runtime.client->get(url, std::span(&accept, 1)),
                           "News HTTPS refused: {}");
  Download download;
  // Status, encoding, MIME and announced length are refused here, before any body byte is read.
  TW_ASSIGN_OR_RETURN(download.mime, check_response_head(*response, limit));
  const std::optional<std::uint64_t> announced = response->head().content_length;

  // One fixed read area; the body grows by what is read and never past the limit.
  const auto buffer = std::make_unique_for_overwrite<char[]>(kReadBytes);
  while (true) {
    const Result<std::size_t> read = response->read(std::span<char>(buffer.get(), kReadBytes));
    if (!read) {
      // The first failed read ends the download, and its partial body is dropped with it.
      return fail(https_read_refused(read.error()));
    }
    TW_TRY(within_deadline());
    if (*read == 0) {
      break;
    }
    // The body is never allowed past `limit`, so the subtraction cannot wrap; with a limit of 100,
    // a body of 90 and a read of 20, the read is refused before it is appended.
    TW_TRY(ensure(*read <= limit - download.body.size(), "News HTTP stream quota refused"));
    download.body.append(buffer.get(), *read);
  }
  // With a Content-Length the body must match it exactly; without one, any non-empty body passes.
  TW_TRY(ensure(!download.body.empty() && (!announced || download.body.size() == *announced),
                "News HTTP download incomplete"));
  return download;
}

}  // namespace tarnwhistle::news
