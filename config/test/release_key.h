// Where the test flavour's release signing key pair lies: made at build time in the build folder
// (never committed), its public half compiled into the test flavour. Tests and the demo sign
// game releases, news and launcher publications with the private half.
#pragma once

#include <filesystem>

namespace tarnwhistle::embedded_config {

// The PKCS#8 PEM file of the private key.
[[nodiscard]] std::filesystem::path test_release_private_key_file();

}  // namespace tarnwhistle::embedded_config
