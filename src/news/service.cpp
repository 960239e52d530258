// Building the news service, with its first snapshot loaded away from the caller.
#include "news/service.h"

#include <optional>
#include <system_error>
#include <utility>

#include "news/cache.h"
#include "platform/environment.h"
#include "platform/thread.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::news {

namespace {

// Set on a load's own thread (load_on_own_thread), which steps back to background priority once
// the cache file is read; a load run in place keeps the priority of the thread it runs on.
thread_local bool on_own_load_thread = false;

// The cache's snapshot into `shown`; a fatal error (no memory, no thread for the picture proof)
// abandons it instead, so no reader waits for ever.
void load_first_snapshot(const Runtime& runtime, ShownSnapshot& shown) {
  std::optional<NewsSnapshot> first;
  try {
    first = load_cache(runtime, [] {
      if (on_own_load_thread) {
        platform::lower_current_thread_priority();
      }
    });
  } catch (...) {
    shown.abandon();
    return;
  }
  shown.fill(std::move(*first));
}

}  // namespace

Result<Service> Service::create(const NewsConfig& config, const ClientFactory& make_client,
                                const Clock& clock, const LoadStarter& start_load) {
  const std::optional<std::string> root = platform::local_app_data_folder();
  if (!root) {
    return fail("LOCALAPPDATA unavailable");
  }
  TW_ASSIGN_OR_RETURN(const std::filesystem::path folder,
                      safe_fs::absolute_no_parent(std::filesystem::path(*root) / kNewsFolder));
  TW_TRY(safe_fs::refuse_reparse(folder));
  TW_ASSIGN_OR_RETURN_WRAP(std::shared_ptr<http::Client> client, make_client(),
                           "News TLS refused: {}");

  auto runtime = std::make_shared<const Runtime>(
      Runtime{config.feed_url, config.origins, folder, std::move(client), &clock});
  auto shown = std::make_shared<ShownSnapshot>();
  auto loading = std::make_shared<std::jthread>(
      start_load([runtime, shown] { load_first_snapshot(*runtime, *shown); }));
  return Service{std::move(shown), std::make_shared<Guarded<RefreshGate>>(), std::move(runtime),
                 std::move(loading)};
}

Result<NewsSnapshot> Service::snapshot() const { return shown->copy(); }

std::jthread Service::load_on_own_thread(std::function<void()> load) {
  auto body = std::make_shared<std::function<void()>>(std::move(load));
  try {
    return std::jthread([body] {
      platform::name_current_thread("news-cache");
      // The cache file is read at this thread's normal priority: while it is open, a refresh of
      // another launcher cannot replace it, and a read at background priority on a busy machine
      // made that last long. The checks and the picture proof of what was read, seconds of
      // processor time for a full cache, then run at background priority: the window and its
      // web engine, starting at the same time, go first.
      on_own_load_thread = true;
      (*body)();
    });
  } catch (const std::system_error&) {
    (*body)();
    return {};
  }
}

}  // namespace tarnwhistle::news
