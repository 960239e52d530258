// What each flavour's library adds beside its texts: the loader and the news start-up over the
// compiled-in texts and the flavour's transport.
#include "embedded_config/config.h"
#include "embedded_config/news_start_up.h"
#include "embedded_config/texts.h"
#include "embedded_config/transport.h"
#include "embedded_config/update_config.h"
#include "http/curl_client.h"

namespace tarnwhistle::embedded_config {

Result<EmbeddedConfig> load() { return load_from(compiled_texts()); }

Result<news::Service> start_news_service(const news::Service::LoadStarter& start_load) {
  return start_news_service(
      compiled_texts(),
      []() -> Result<std::shared_ptr<http::Client>> {
        TW_ASSIGN_OR_RETURN(const http::ClientOptions options,
                            https_client_options(news::news_client_limits()));
        return http::make_curl_client(options);
      },
      Clock::real(), start_load);
}

}  // namespace tarnwhistle::embedded_config

namespace tarnwhistle::update_core {

Result<update::LauncherConfig> load_update_config() {
  TW_ASSIGN_OR_RETURN(embedded_config::EmbeddedConfig config, embedded_config::load());
  return update::LauncherConfig{std::move(config.trust), std::move(config.update)};
}

Result<http::ClientOptions> launcher_client_options() {
  return embedded_config::https_client_options(launcher_transport().limits);
}

}  // namespace tarnwhistle::update_core

namespace tarnwhistle::news {

Result<NewsConfig> parse_embedded_config() {
  return parse_config_text(embedded_config::compiled_texts().news);
}

}  // namespace tarnwhistle::news
