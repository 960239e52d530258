// Every byte the news service takes from the network comes through fetch_https: one allow-listed,
// canonical HTTPS URL, one GET, status 200 only, no content encoding, a declared MIME type, a hard
// byte limit and the refresh's total deadline, checked again after every read. Nothing is
// retried, kept partially or written to disk.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/result.h"
#include "news/runtime.h"

namespace tarnwhistle::news {

struct Download {
  std::string body;  // 1 byte to the caller's limit
  std::string mime;  // the Content-Type's essence: before the first ";", trimmed, lower-cased
};

// A refresh may download while at most this long has passed since it started.
inline constexpr std::chrono::seconds kRefreshDeadline{120};

// The URL rule, first failure wins: at most 2048 bytes and no backslash ("News URL quota or
// backslash refused"); an absolute URL ("News URL invalid"); https, already canonical, no user
// or password, no fragment, its origin one of `origins` ("News URL origin or credentials
// refused"). A query is allowed.
[[nodiscard]] Status check_url(std::string_view url, std::span<const std::string> origins);

// Downloads `url` with the runtime's client: the URL rule, the deadline ("News refresh total
// deadline exceeded"), the GET ("News HTTPS refused: {}"), status 200 ("News HTTP status
// refused"), Content-Encoding absent or exactly "identity" ("News HTTP content encoding
// refused"), Content-Type present ("News HTTP MIME missing") of printable ASCII or tabs ("News
// HTTP MIME invalid"), an announced length of 1 to `limit` ("News HTTP length quota refused"),
// then the body in reads of at most 64 KiB, each followed by the deadline check and the quota
// check before the bytes are kept ("News HTTPS read refused: {}", "News HTTP stream quota
// refused"), and a complete, non-empty body ("News HTTP download incomplete").
[[nodiscard]] Result<Download> fetch_https(const Runtime& runtime, std::string_view url,
                                           std::uint64_t limit,
                                           Clock::Steady::time_point refresh_started);

// "News HTTPS read refused: {}" around the description of a failed body read.
[[nodiscard]] std::string https_read_refused(std::string_view cause);

}  // namespace tarnwhistle::news
