// The news cache: the last verified news, every image already a canonical PNG data URL, kept in
// news-cache.json of the news folder so that the launcher shows news at start even offline.
//
// Written only by a successful refresh (persist_cache), under a named mutex that excludes the
// writers of every launcher process of the user; read only at start-up (load_cache, which takes
// no lock and relies on the atomic replacement of the file). Nothing read back is trusted: the
// record is checked with the rules of a fresh download, and every image must reproduce itself
// byte for byte through the image canonicaliser.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/result.h"
#include "news/article.h"
#include "news/runtime.h"
#include "news/snapshot.h"
#include "records/record.h"

namespace tarnwhistle::news {

struct Cache {
  // Always 1.
  std::uint32_t format = 0;
  // The configured feed URL the articles were downloaded from.
  std::string feedUrl;  // NOLINT(readability-identifier-naming): the record's key
  // Whole seconds since 1970-01-01 UTC at which the refresh completed.
  std::uint64_t fetchedAt = 0;  // NOLINT(readability-identifier-naming): the record's key
  // Validated, newest first; each image null or "data:image/png;base64," and a canonical PNG.
  std::vector<Article> articles;

  static constexpr std::string_view kRecordName = "Cache";
  static constexpr auto fields() {
    return std::tuple{records::field("format", &Cache::format),
                      records::field("feedUrl", &Cache::feedUrl),
                      records::field("fetchedAt", &Cache::fetchedAt),
                      records::field("articles", &Cache::articles)};
  }
  friend bool operator==(const Cache&, const Cache&) = default;
};

struct CacheLimits {
  // The cache file, an existing file at its name or the temporary one, and the encoded record.
  // Its own bound: a cache of 20 articles with their images is far above the 1 MiB guard of the
  // other record files, and it is not written by the 16 KiB record writer.
  static constexpr std::uint64_t kMaxCacheBytes = 17'825'792;
  // One image data URL: the 22-byte prefix and the padded Base64 of 4 MiB.
  static constexpr std::size_t kMaxImageDataUrlBytes = 5'592'430;
  // How far ahead of the clock a cache's fetch time may lie.
  static constexpr std::uint64_t kFutureSeconds = 300;
};

inline constexpr std::string_view kCacheFileName = "news-cache.json";
inline constexpr std::string_view kCacheTemporaryName = "news-cache.json.tmp";
inline constexpr std::string_view kPngDataUrlPrefix = "data:image/png;base64,";
inline constexpr std::string_view kMutexPrefix = "Global\\TarnwhistleLauncherNews-";

// The bytes of news-cache.json (the caller refuses a byte-order mark first) read strictly as a
// Cache: object or four-element array form; a missing, repeated or unknown key, a wrong type or
// range and anything but white space after the value are refused with the reader's description
// ("{message} at line {L} column {C}").
[[nodiscard]] Result<Cache> parse_cache(std::string_view bytes);

// "News cache JSON refused: {}" around a parse_cache refusal.
[[nodiscard]] std::string cache_json_refused(std::string_view cause);

// The compact JSON of the record, keys in declared order ("News cache encoding refused" when a
// text is not well-formed UTF-8).
[[nodiscard]] Result<std::string> encode_cache(const Cache& cache);

// The writers' mutex for a news folder: kMutexPrefix and the SHA-256 hex of the folder's
// canonical path text lower-cased with the full Unicode mapping (bytes that are not UTF-8 count
// as U+FFFD), so every spelling of one folder names one mutex.
[[nodiscard]] std::string cache_mutex_name(const std::filesystem::path& canonical_folder);

// Writes the cache, in order, the first failure being the result: creates the folder and checks
// it for links; its canonical path ("Filesystem refused: {}") and mutex ("News cache mutex
// unavailable"), taken without waiting ("News cache is being updated by another launcher"; an
// abandoned mutex is taken over); existing cache and temporary files at most 17 MiB ("News
// existing cache file quota refused"); the encoding ("News cache encoding refused", "News encoded
// cache quota refused"); the temporary file written whole and flushed ("Filesystem refused: {}");
// the move over the cache, retried every 20 ms of the runtime's clock for 2 s while a reader holds
// the cache open ("News atomic cache persistence refused: {}" with the last attempt's error), and
// failing at once, with its own error, for any other cause. The mutex is released on every path;
// a failure before the rename leaves the previous cache as it was; a failed folder flush after it
// leaves the new cache in place, not yet durable.
[[nodiscard]] Status persist_cache(const Runtime& runtime, const Cache& cache);

// The first snapshot of the service: empty / ready without a cache file, cache / ready with an
// accepted one, and empty / error with "Cache des actualités refusé. Diagnostic : {}" (cut to
// 512 characters) for a cache refused by any check. Never fails, never writes.
//
// The file is open only while its bytes are read: a refresh of another launcher cannot replace
// it meanwhile. `bytes_read`, when given, runs once they are read and the file is closed, before
// every check and the picture proof.
[[nodiscard]] NewsSnapshot load_cache(const Runtime& runtime,
                                      const std::function<void()>& bytes_read = {});

}  // namespace tarnwhistle::news
