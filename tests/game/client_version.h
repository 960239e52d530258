// An install version whose payload is the fake game client, for the launch and inventory tests.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "release/check.h"
#include "release/manifest_types.h"
#include "support/fake_game_client/fake_client.h"
#include "support/release_fixture.h"
#include "support/temp_dir.h"

namespace tarnwhistle::game {

inline constexpr std::string_view kClientVersion = "fedcba9876543210fedcba9876543210";

// The identity the sample manifest carries, as the fake client's release.json.
inline testing::FakeRelease sample_release() {
  const release::Manifest sample = testing::sample_manifest();
  return {sample.release_id, sample.build_id, sample.compatibility_id};
}

// Puts the fake client and `release` as release.json into versions/<reference>/payload under
// `root`, and gives the sample manifest listing exactly those two files with their sizes and
// digests (the manifest's own identity stays the sample's).
inline release::Manifest install_client_version(
    const std::filesystem::path& root, std::string_view reference = kClientVersion,
    const testing::FakeRelease& release = sample_release()) {
  const std::filesystem::path payload = root / "versions" / reference / "payload";
  testing::install_fake_client(payload, release);
  release::Manifest manifest = testing::sample_manifest();
  manifest.files.clear();
  for (const char* name : {"Tarnwhistle.exe", "release.json"}) {
    const std::string bytes = testing::read_file(payload / name);
    manifest.files.push_back({name, bytes.size(), release::sha256_hex(bytes)});
  }
  return manifest;
}

}  // namespace tarnwhistle::game
