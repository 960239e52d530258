// The news service: the snapshot the page is shown, the gate that admits one refresh at a time
// and the configured runtime every refresh uses. The launcher builds it once at start-up; the
// page reads the snapshot (get_news_snapshot) and asks for refreshes (refresh_news).
//
// All three members are shared handles, so a running refresh task holds them independently of
// the registered service.
#pragma once

#include <functional>
#include <memory>

#include "common/clock.h"
#include "common/guarded.h"
#include "common/result.h"
#include "http/client.h"
#include "news/config.h"
#include "news/runtime.h"
#include "news/snapshot.h"

namespace tarnwhistle::news {

// What the refresh gate guards: nothing. A refresh holds it for its whole duration.
struct RefreshGate {};

struct Service {
  // Builds the news HTTPS client (the flavour's transport with the news limits).
  using ClientFactory = std::function<Result<std::shared_ptr<http::Client>>()>;

  // In order, the first failure being the result: LOCALAPPDATA ("LOCALAPPDATA unavailable");
  // the news folder <LOCALAPPDATA>/TarnwhistleLauncher/news made absolute without parent
  // components and checked for links (safe_fs texts; the folder is not created); the client
  // ("News TLS refused: {}"); then the first snapshot from the cache (load_cache, which never
  // fails). The launcher wraps an error as "News configuration refused: {}" and stops.
  [[nodiscard]] static Result<Service> create(const NewsConfig& config,
                                              const ClientFactory& make_client,
                                              const Clock& clock = Clock::real());

  // A copy of the stored snapshot, the lock held only to copy it; "News state unavailable" when
  // an earlier holder failed while holding it.
  [[nodiscard]] Result<NewsSnapshot> snapshot() const;

  std::shared_ptr<Guarded<NewsSnapshot>> shown;
  std::shared_ptr<Guarded<RefreshGate>> refresh_gate;
  std::shared_ptr<const Runtime> runtime;
};

// The news folder below the launcher's data root.
inline constexpr std::string_view kNewsFolder = "TarnwhistleLauncher/news";

// A copy of the snapshot under `shown` ("News state unavailable" when abandoned).
[[nodiscard]] Result<NewsSnapshot> copy_snapshot(Guarded<NewsSnapshot>& shown);

// Replaces the snapshot under `shown` and gives a copy of the new one ("News state unavailable"
// when abandoned; nothing is stored then).
[[nodiscard]] Result<NewsSnapshot> store_snapshot(Guarded<NewsSnapshot>& shown,
                                                  NewsSnapshot snapshot);

}  // namespace tarnwhistle::news
