// Building the news service and reading and replacing its snapshot.
#include "news/service.h"

#include <utility>

#include "news/cache.h"
#include "platform/environment.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::news {

namespace {
constexpr std::string_view kStateUnavailable = "News state unavailable";
}  // namespace

Result<Service> Service::create(const NewsConfig& config, const ClientFactory& make_client,
                                const Clock& clock) {
  const std::optional<std::string> root = platform::local_app_data_folder();
  if (!root) {
    return fail("LOCALAPPDATA unavailable");
  }
  TW_ASSIGN_OR_RETURN(const std::filesystem::path folder,
                      safe_fs::absolute_no_parent(std::filesystem::path(*root) / kNewsFolder));
  TW_TRY(safe_fs::refuse_reparse(folder));
  TW_ASSIGN_OR_RETURN_WRAP(std::shared_ptr<http::Client> client, make_client(),
                           "News TLS refused: {}");

  auto runtime = std::make_shared<Runtime>(
      Runtime{config.feed_url, config.origins, folder, std::move(client), &clock});
  NewsSnapshot first = load_cache(*runtime);
  return Service{std::make_shared<Guarded<NewsSnapshot>>(std::move(first)),
                 std::make_shared<Guarded<RefreshGate>>(), std::move(runtime)};
}

Result<NewsSnapshot> Service::snapshot() const { return copy_snapshot(*shown); }

Result<NewsSnapshot> copy_snapshot(Guarded<NewsSnapshot>& shown) {
  auto access = shown.lock();
  if (!access) {
    return fail(kStateUnavailable);
  }
  return **access;
}

Result<NewsSnapshot> store_snapshot(Guarded<NewsSnapshot>& shown, NewsSnapshot snapshot) {
  NewsSnapshot copy = snapshot;
  auto access = shown.lock();
  if (!access) {
    return fail(kStateUnavailable);
  }
  **access = std::move(snapshot);
  return copy;
}

}  // namespace tarnwhistle::news
