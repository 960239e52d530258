// The update context: everything the self-update takes from outside, built once per process at
// start-up and only read afterwards, so every thread shares it without a lock.
//
//   make the bootstrap folder absolute -> refuse links on it -> refuse links on the game root
//     -> build the HTTPS client -> the context
//
// Building it creates nothing on disk: the bootstrap folder is made by its first writer.
#pragma once

#include <filesystem>
#include <memory>

#include "common/result.h"
#include "http/client.h"
#include "release/trust.h"
#include "update_core/update_config.h"

namespace tarnwhistle::update {

// What the self-update keeps of the compiled-in configuration: the trust (the current key with
// the distribution policy, and the historical entries in list order, at most 8) and the launcher
// update configuration.
struct LauncherConfig {
  release::Trust trust;
  UpdateConfig update;
};

struct Context {
  LauncherConfig config;
  // Absolute; every self-update file and folder is named by joining onto it.
  std::filesystem::path bootstrap;
  // As start-up handed it in.
  std::filesystem::path game_root;
  // The client of the launcher downloads; it may be used from any thread.
  std::shared_ptr<http::Client> client;
};

}  // namespace tarnwhistle::update

namespace tarnwhistle::update_core {

// The transport of the launcher downloads: the system's TLS trust, no proxy, no redirects, 30 s to
// connect and 30 s for each blocking wait. Production leaves the CA file and the connect-to
// mapping empty; only tests and the test flavour set them.
[[nodiscard]] http::ClientOptions launcher_transport();

// In this order: safe_fs::absolute_no_parent of the bootstrap folder (its texts), refuse_reparse
// of that folder and then of the game root ("Path inspection refused: {}", "Link/reparse path
// refused"), the HTTPS client ("Launcher TLS refused: {}"). The folders need not exist.
[[nodiscard]] Result<update::Context> build_context(update::LauncherConfig config,
                                                    const std::filesystem::path& bootstrap,
                                                    const std::filesystem::path& game_root,
                                                    const http::ClientOptions& transport =
                                                        launcher_transport());

}  // namespace tarnwhistle::update_core
