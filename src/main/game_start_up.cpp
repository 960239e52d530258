#include "main/game_start_up.h"

#include <memory>

#include "embedded_config/config.h"
#include "embedded_config/transport.h"
#include "http/curl_client.h"
#include "install_config/config.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::main {
namespace {

// The game client's limits are the client defaults: 30 s to connect, 30 s for each wait.
Result<std::shared_ptr<http::Client>> game_client() {
  TW_ASSIGN_OR_RETURN(const http::ClientOptions options,
                      embedded_config::https_client_options(http::Limits{}));
  return http::make_curl_client(options);
}

}  // namespace

Result<game::Engine> start_game_engine() {
  // Each consumer loads the embedded configuration itself; every load gives the same result.
  TW_ASSIGN_OR_RETURN(embedded_config::EmbeddedConfig config, embedded_config::load());
  TW_ASSIGN_OR_RETURN(const install_config::GameRoot gate, install_config::check_startup());
  TW_ASSIGN_OR_RETURN(std::filesystem::path root, safe_fs::absolute_no_parent(gate.root));
  TW_TRY(safe_fs::refuse_reparse(root));
  auto client = game_client();
  if (!client) {
    return fail_wrapped(kGameTlsRefused, client.error());
  }
  return game::new_engine(std::make_shared<const game::Context>(game::Context{
      .trust = std::move(config.trust),
      .root = std::move(root),
      .client = std::move(*client),
      .limits = {},
      .clock = &Clock::real(),
  }));
}

}  // namespace tarnwhistle::main
