// The news panel's state: where the shown articles come from, whether the last operation
// succeeded, a French status line and the articles themselves; its compact JSON form for the
// page; and the clock that dates a download.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/clock.h"
#include "common/result.h"
#include "news/article.h"

namespace tarnwhistle::news {

// `source`: "remote", "cache" or "empty".
inline constexpr std::string_view kSourceRemote = "remote";
inline constexpr std::string_view kSourceCache = "cache";
inline constexpr std::string_view kSourceEmpty = "empty";
// `status`: "ready", "offline" or "error".
inline constexpr std::string_view kStatusReady = "ready";
inline constexpr std::string_view kStatusOffline = "offline";
inline constexpr std::string_view kStatusError = "error";

struct NewsSnapshot {
  std::string source;
  std::string status;
  // Whole seconds since 1970-01-01 UTC at which the shown articles were downloaded; none when
  // nothing verified is held.
  std::optional<std::uint64_t> fetched_at;
  std::string message;
  // Newest first.
  std::vector<Article> articles;

  friend bool operator==(const NewsSnapshot&, const NewsSnapshot&) = default;
};

// Failure messages are cut to this many Unicode characters where they are shown or stored.
inline constexpr std::size_t kMessageCharacters = 512;

// The first 512 Unicode scalar values of `text` (which is well-formed UTF-8); a shorter text
// stays whole and no character is ever split.
[[nodiscard]] std::string cut_message(std::string_view text);

// One compact JSON object: source, status, fetchedAt (integer or null), message, articles (each
// with its seven keys). Texts are escaped as every record the launcher writes; a text that is not
// well-formed UTF-8 (which no reader or message of the launcher produces) is written with its
// bad bytes as U+FFFD, so writing cannot fail.
[[nodiscard]] std::string serialize_snapshot(const NewsSnapshot& snapshot);

// The wall clock as whole seconds since 1970-01-01 UTC, the remainder dropped; "News clock
// unavailable" when the clock reads earlier than 1970.
[[nodiscard]] Result<std::uint64_t> unix_now(const Clock& clock = Clock::real());

}  // namespace tarnwhistle::news
