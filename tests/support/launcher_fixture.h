// Ready-made launcher update settings for tests: the update configuration of the compiled-in
// shape on the test origin, the launcher configuration around a test key, and contexts on a
// scratch bootstrap folder.
#pragma once

#include <filesystem>
#include <string_view>

#include "support/release_fixture.h"
#include "support/signing_kit.h"
#include "update/context.h"
#include "update/publication.h"

namespace tarnwhistle::testing {

// Enabled, version "2.1.0", sequence 4, helper version 2, floor 4, the publication and its
// signature under origin + "/updates/launcher/desktop/".
[[nodiscard]] update::UpdateConfig test_update_config(std::string_view origin = kTestOrigin);

// test_trust(key) with test_update_config().
[[nodiscard]] update::LauncherConfig test_launcher_config(const SigningKey& key,
                                                          std::string_view origin = kTestOrigin);

// A context with `config`, `bootstrap` and `game_root`, whose client trusts `transport`'s CA and
// connect-to mapping (empty: production settings). Aborts the test binary when it cannot be built.
[[nodiscard]] update::Context test_context(update::LauncherConfig config,
                                           const std::filesystem::path& bootstrap,
                                           const std::filesystem::path& game_root,
                                           const http::ClientOptions& transport = {});

// A publication that passes every rule under test_launcher_config(): sequence 5, version "2.2.0",
// helper version 2, an executable of `executable` at origin +
// "/updates/launcher/desktop/2.2.0/TarnwhistleLauncher.exe".
[[nodiscard]] update::Manifest sample_publication(std::string_view executable = "new launcher",
                                                  std::string_view origin = kTestOrigin);

struct SignedPublication {
  std::string publication;  // launcher.json bytes
  std::string signature;    // launcher.sig bytes
};

// The publication's compact JSON, signed with `key`.
[[nodiscard]] SignedPublication sign_publication(const SigningKey& key,
                                                 const update::Manifest& manifest);

}  // namespace tarnwhistle::testing
