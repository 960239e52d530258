// The news refresh and its failure snapshot.
#include "news/refresh.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "common/base64.h"
#include "news/cache.h"
#include "news/canonicalize_image.h"
#include "news/download.h"
#include "news/image_quota.h"
#include "news/validate_articles.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::news {

namespace {

using release::ensure;

// Measured on the runtime's steady clock from the start of this refresh; one budget,
// kRefreshDeadline, covers the feed, every image and the checks between them.
[[nodiscard]] Status check_deadline(const Runtime& runtime, Clock::Steady::time_point started) {
  return ensure(runtime.clock->now() - started <= kRefreshDeadline,
                "News refresh total deadline exceeded");
}

// The feed, checked whole, its articles in display order.
[[nodiscard]] Result<std::vector<Article>> download_feed(const Runtime& runtime,
                                                         Clock::Steady::time_point started) {
  // The feed body is capped at RefreshLimits::kFeedBytes. The same start time is passed on, so the
  // download works within the refresh's single deadline.
  TW_ASSIGN_OR_RETURN(const Download feed,
                      fetch_https(runtime, runtime.feed_url, RefreshLimits::kFeedBytes, started));
  // The whole MIME text must equal exactly "application/json"; any other type fails the refresh
  // before parsing.
  TW_TRY(ensure(feed.mime == "application/json", "News feed MIME refused"));
  TW_ASSIGN_OR_RETURN(Feed parsed, parse_feed(feed.body));
  TW_TRY(ensure(parsed.format == 1, "News feed format refused"));
  TW_TRY(validate_articles(parsed.articles));
  return std::move(parsed.articles);
}

// Every image URL vetted first, then each image downloaded and replaced by its data URL.
[[nodiscard]] Status fetch_images(const Runtime& runtime, Clock::Steady::time_point started,
                                  std::vector<Article>& articles) {
  // Every URL is vetted before the first image is fetched. A refused URL anywhere in the list
  // fails the refresh before any image bytes are downloaded.
  for (const Article& article : articles) {
    if (article.image) {
      TW_TRY(check_url(*article.image, runtime.origins));
    }
  }
  ImageQuota quota;
  for (Article& article : articles) {
    if (!article.image) {
      continue;
    }
    // The quota is shared by all images of this refresh and is handed to canonicalize_image. Once
    // the input already taken equals kImageInputBytes, the next image is refused instead of being
    // fetched with a zero limit.
    TW_TRY(ensure(quota.input_bytes != RefreshLimits::kImageInputBytes,
                  "News cumulative input quota refused"));
    // The cap is the smaller of what is left of the cumulative quota and the per-image cap. For
    // example, after 10,000,000 bytes: min(12,582,912 − 10,000,000, 4,194,304) = 2,582,912.
    const std::uint64_t limit =
        std::min(RefreshLimits::kImageInputBytes - quota.input_bytes, RefreshLimits::kImageBytes);
    TW_ASSIGN_OR_RETURN(const Download image, fetch_https(runtime, *article.image, limit, started));
    TW_ASSIGN_OR_RETURN(const std::string png, canonicalize_image(image.body, image.mime, quota));
    // The article is rewritten in place. On a later failure the whole vector is dropped with the
    // refresh, so no half-converted list is published.
    article.image = std::string(kPngDataUrlPrefix) + base64_encode(png);
    // Checked after each image, so a slow list stops at the first image that ends past the
    // deadline.
    TW_TRY(check_deadline(runtime, started));
  }
  return {};
}

// Steps 2 to 16: the new cache record, written; or the failure.
[[nodiscard]] Result<Cache> download_and_persist(const Runtime& runtime) {
  // The news folder is checked for links before any network work.
  TW_TRY(safe_fs::refuse_reparse(runtime.directory));
  // The deadline clock starts only after the folder check.
  const Clock::Steady::time_point started = runtime.clock->now();
  TW_ASSIGN_OR_RETURN(std::vector<Article> articles, download_feed(runtime, started));
  TW_TRY(fetch_images(runtime, started, articles));
  // This is the only deadline check after the feed when no article has an image.
  TW_TRY(check_deadline(runtime, started));
  // The fetch time is read from the wall clock; it fails before 1970.
  TW_ASSIGN_OR_RETURN(const std::uint64_t now, unix_now(*runtime.clock));
  Cache cache{1, runtime.feed_url, now, std::move(articles)};
  // The cache is written before anything is published. If the write fails, the refresh fails and
  // the shown articles stay.
  TW_TRY(persist_cache(runtime, cache));
  return cache;
}

}  // namespace

NewsSnapshot failure_snapshot(const NewsSnapshot& current, std::string_view failure) {
  // Whether articles are kept is judged by the presence of a fetch time, not by the number of
  // articles.
  const bool held = current.fetched_at.has_value();
  const std::string_view part =
      held ? "Dernières actualités conservées." : "Aucune actualité vérifiée disponible.";
  return NewsSnapshot{
      std::string(held ? kSourceCache : kSourceEmpty),
      std::string(held ? kStatusOffline : kStatusError),
      current.fetched_at,
      cut_message(fmt::format("Actualisation impossible. {} Diagnostic : {}", part, failure)),
      current.articles,
  };
}

Result<NewsSnapshot> refresh(ShownSnapshot& shown, Guarded<RefreshGate>& gate,
                             const Runtime& runtime) {
  // Held until this refresh returns; a busy or abandoned gate refuses at once.
  const auto held = gate.try_lock();
  // A busy gate returns the message at once and stores no snapshot.
  if (!held) {
    return fail("Une actualisation des actualités est déjà en cours.");
  }
  Result<Cache> cache = download_and_persist(runtime);
  if (!cache) {
    // Waits for the first snapshot. This fails when that snapshot was abandoned, and then no
    // failure snapshot is stored.
    TW_ASSIGN_OR_RETURN(const NewsSnapshot current, shown.copy());
    return shown.store(failure_snapshot(current, cache.error()));
  }
  // Every success is published as remote/ready with the cache's own fetch time.
  return shown.store(NewsSnapshot{std::string(kSourceRemote), std::string(kStatusReady),
                                  cache->fetchedAt, "Actualités mises à jour.",
                                  std::move(cache->articles)});
}

}  // namespace tarnwhistle::news
