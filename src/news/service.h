// The news service: the snapshot the page is shown, the gate that admits one refresh at a time
// and the configured runtime every refresh uses. The launcher builds it once at start-up; the
// page reads the snapshot (get_news_snapshot) and asks for refreshes (refresh_news).
//
// All three members are shared handles, so a running refresh task holds them independently of
// the registered service. The first snapshot comes from the cache load, which runs on a thread of
// its own while the window starts; until it is stored, readers wait for it (ShownSnapshot).
#pragma once

#include <functional>
#include <memory>
#include <thread>

#include "common/clock.h"
#include "common/guarded.h"
#include "common/result.h"
#include "http/client.h"
#include "news/config.h"
#include "news/runtime.h"
#include "news/shown_snapshot.h"
#include "news/snapshot.h"

namespace tarnwhistle::news {

// What the refresh gate guards: nothing. A refresh holds it for its whole duration.
struct RefreshGate {};

struct Service {
  // Builds the news HTTPS client (the flavour's transport with the news limits).
  using ClientFactory = std::function<Result<std::shared_ptr<http::Client>>()>;
  // Runs the cache load away from the caller and gives the thread it runs on, if any; see
  // load_on_own_thread for the real one.
  using LoadStarter = std::function<std::jthread(std::function<void()> load)>;

  // In order, the first failure being the result: LOCALAPPDATA ("LOCALAPPDATA unavailable");
  // the news folder <LOCALAPPDATA>/TarnwhistleLauncher/news made absolute without parent
  // components and checked for links (safe_fs texts; the folder is not created); the client
  // ("News TLS refused: {}"). The launcher wraps an error as "News configuration refused: {}"
  // and stops; no cache load has started then. Otherwise `start_load` is given the load of the
  // first snapshot from the cache (load_cache, which never fails), which fills `shown`; a load
  // that ends by a fatal error abandons it ("News state unavailable" for every reader).
  [[nodiscard]] static Result<Service> create(const NewsConfig& config,
                                              const ClientFactory& make_client,
                                              const Clock& clock = Clock::real(),
                                              const LoadStarter& start_load = LoadStarter(
                                                  load_on_own_thread));

  // A copy of the stored snapshot, the lock held only to copy it; "News state unavailable" when
  // an earlier holder failed while holding it. Waits for the first snapshot (see ShownSnapshot).
  [[nodiscard]] Result<NewsSnapshot> snapshot() const;

  // The real LoadStarter: a thread of its own (the platform's default stack, which is the main
  // thread's) that reads the cache file at the caller's priority, then steps back to background
  // priority for the checks and the picture proof, which its picture workers share; the load
  // runs in place, at the caller's priority throughout, and no thread is given, when none can
  // start.
  [[nodiscard]] static std::jthread load_on_own_thread(std::function<void()> load);

  std::shared_ptr<ShownSnapshot> shown;
  std::shared_ptr<Guarded<RefreshGate>> refresh_gate;
  std::shared_ptr<const Runtime> runtime;
  // The cache load's thread, joined when the last copy of the service goes, so that the process
  // never ends under a running load. The load holds no copy of the service.
  std::shared_ptr<std::jthread> cache_load;
};

// The news folder below the launcher's data root.
inline constexpr std::string_view kNewsFolder = "TarnwhistleLauncher/news";

}  // namespace tarnwhistle::news
