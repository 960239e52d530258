// Building the update context.
#include "update/context.h"

#include "http/curl_client.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::update_core {

// Only the two time-outs are set here; every other transport option keeps its default.
http::ClientOptions launcher_transport() {
  http::ClientOptions options;
  options.limits.connect_timeout = std::chrono::seconds(30);
  options.limits.idle_timeout = std::chrono::seconds(30);
  return options;
}

Result<update::Context> build_context(update::LauncherConfig config,
                                      const std::filesystem::path& bootstrap,
                                      const std::filesystem::path& game_root,
                                      const http::ClientOptions& transport) {
  // The link check runs on the absolute form, so a relative bootstrap folder is inspected where it
  // resolves from the current directory.
  TW_ASSIGN_OR_RETURN(std::filesystem::path absolute, safe_fs::absolute_no_parent(bootstrap));
  TW_TRY(safe_fs::refuse_reparse(absolute));
  TW_TRY(safe_fs::refuse_reparse(game_root));
  // The client is built last, so a refused path is reported before any TLS failure and no client
  // is made for it.
  TW_ASSIGN_OR_RETURN_WRAP(std::shared_ptr<http::Client> client,
                           http::make_curl_client(transport), "Launcher TLS refused: {}");
  return update::Context{std::move(config), std::move(absolute), game_root, std::move(client)};
}

}  // namespace tarnwhistle::update_core
