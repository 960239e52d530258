// The start-up load of the news cache: every check of a fresh download again, the images made to
// reproduce themselves, and any refusal turned into the snapshot that explains it.
#include <limits>

#include "news/cache.h"
#include "news/cached_images.h"
#include "news/validate_articles.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::news {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kOriginFormatTime = "News cache origin/format/time refused";

[[nodiscard]] std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                           : a + b;
}

NewsSnapshot no_cache_snapshot() {
  return {std::string(kSourceEmpty), std::string(kStatusReady), std::nullopt,
          "Aucune actualité enregistrée. Actualisez pour lire la publication.", {}};
}

NewsSnapshot refused_snapshot(std::string_view diagnostic) {
  return {std::string(kSourceEmpty), std::string(kStatusError), std::nullopt,
          cut_message(wrap_text("Cache des actualités refusé. Diagnostic : {}", diagnostic)), {}};
}

// The accepted snapshot, or the refusal of the first failed check; nothing when the file is
// absent.
[[nodiscard]] Result<std::optional<NewsSnapshot>> read_accepted(
    const Runtime& runtime, const std::function<void()>& bytes_read) {
  TW_TRY(safe_fs::refuse_reparse(runtime.directory));
  const std::filesystem::path path = runtime.directory / kCacheFileName;
  TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(path));
  if (!exists) {
    return std::nullopt;
  }
  TW_ASSIGN_OR_RETURN(const std::string bytes,
                      safe_fs::read_bounded(path, CacheLimits::kMaxCacheBytes));
  // The file is closed again: everything below works on the bytes alone.
  if (bytes_read) {
    bytes_read();
  }
  TW_TRY(release::ensure(!(bytes.size() >= 3 && bytes.starts_with(kByteOrderMark)),
                         "News cache BOM refused"));
  Result<Cache> parsed = parse_cache(bytes);
  if (!parsed) {
    return fail(cache_json_refused(parsed.error()));
  }
  Cache& cache = *parsed;
  TW_TRY(release::ensure(cache.format == 1 && cache.feedUrl == runtime.feed_url,
                         kOriginFormatTime));
  TW_ASSIGN_OR_RETURN(const std::uint64_t now, unix_now(*runtime.clock));
  TW_TRY(release::ensure(
      cache.fetchedAt >= 1 && cache.fetchedAt <= saturating_add(now, CacheLimits::kFutureSeconds),
      kOriginFormatTime));
  TW_TRY(validate_articles(cache.articles));
  TW_TRY(check_cached_images(cache.articles, default_image_workers()));
  return NewsSnapshot{std::string(kSourceCache), std::string(kStatusReady), cache.fetchedAt,
                      "Dernières actualités enregistrées.", std::move(cache.articles)};
}

}  // namespace

NewsSnapshot load_cache(const Runtime& runtime, const std::function<void()>& bytes_read) {
  Result<std::optional<NewsSnapshot>> accepted = read_accepted(runtime, bytes_read);
  if (!accepted) {
    return refused_snapshot(accepted.error());
  }
  if (!*accepted) {
    return no_cache_snapshot();
  }
  return std::move(**accepted);
}

}  // namespace tarnwhistle::news
