// The game context of the pipeline's tests, benchmark and crash child: the test trust of a
// signing key, a game root, and an HTTPS client that reaches the in-process test server.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "game/engine.h"
#include "http/client.h"
#include "support/signing_kit.h"

namespace tarnwhistle::testing {

// A client that trusts `ca_file` and connects to the test server through `connect_to`; throws
// when it cannot be built.
[[nodiscard]] std::shared_ptr<http::Client> make_test_client(const std::string& ca_file,
                                                             const std::string& connect_to);

// test_trust(key), the root, the client, the default limits and the real clock.
[[nodiscard]] std::shared_ptr<game::Context> make_test_context(
    const SigningKey& key, const std::filesystem::path& root,
    std::shared_ptr<http::Client> client);

}  // namespace tarnwhistle::testing
