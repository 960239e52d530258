// The refresh: the only way new news reaches the page. It downloads the feed, checks it whole,
// downloads every image and makes it a canonical PNG data URL, writes the cache and publishes the
// new snapshot, all within one 120-second deadline and the image quotas. It is all or nothing:
// any failure publishes a failure snapshot that keeps the articles already shown.
//
//   gate (try-lock) -> folder check -> feed download -> MIME, guard, strict read, format,
//   articles -> every image URL vetted -> each image downloaded and made canonical -> deadline
//   -> clock -> cache written -> success snapshot stored
#pragma once

#include <string_view>

#include "common/guarded.h"
#include "common/result.h"
#include "news/runtime.h"
#include "news/service.h"
#include "news/shown_snapshot.h"
#include "news/snapshot.h"

namespace tarnwhistle::news {

struct RefreshLimits {
  static constexpr std::uint64_t kFeedBytes = 262'144;  // NEWS_FEED_LIMIT
  static constexpr std::uint64_t kImageBytes = 4'194'304;
  static constexpr std::uint64_t kImageInputBytes = 12'582'912;
};

// Runs one refresh; blocking (the page's command runs it on a worker thread). Gives the snapshot
// it stored, on success and failure alike, or "Une actualisation des actualités est déjà en
// cours." at once when another refresh holds the gate (never queued), or "News state
// unavailable" when the snapshot cannot be read or replaced. Deadlines and the fetch time are
// read from the runtime's clock. A refresh that comes before the cache load has stored the first
// snapshot downloads meanwhile and waits for it before it reads or replaces the snapshot, so it
// keeps the cache's articles on failure and the load never hides its result.
[[nodiscard]] Result<NewsSnapshot> refresh(ShownSnapshot& shown,
                                           Guarded<RefreshGate>& gate, const Runtime& runtime);

// The snapshot a failed refresh shows: the current articles and fetch time kept; cache /
// offline with "Dernières actualités conservées." when a fetch time is held, otherwise empty /
// error with "Aucune actualité vérifiée disponible."; the message "Actualisation impossible. {}
// Diagnostic : {}" with that text and the failure, cut to 512 characters.
[[nodiscard]] NewsSnapshot failure_snapshot(const NewsSnapshot& current, std::string_view failure);

}  // namespace tarnwhistle::news
