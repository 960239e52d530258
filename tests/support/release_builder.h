// Whole signed game releases, as a distribution server publishes them: the payload in a ZIP
// archive, the manifest on the test origin with that archive and its inventory, and the detached
// signature. The pipeline tests serve them from the in-process server; the demo writes them out.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "release/manifest_types.h"
#include "support/signing_kit.h"

namespace tarnwhistle::testing {

// What a published release holds; files left empty get a small default payload with its
// release.json identity.
struct ReleasePlan {
  std::uint64_t sequence = 5;
  std::string release_id = "release-5";
  std::string build_id = "build-5";
  std::string version = "1.5.0";
  std::string compatibility_id = "compat-1";
  std::vector<std::pair<std::string, std::string>> files;
};

struct PublishedRelease {
  release::Manifest manifest;
  std::string manifest_bytes;
  std::string signature;
  std::string archive;
  std::string archive_path;  // the server path of client.zip
};

// A release with the default payload.
[[nodiscard]] ReleasePlan release_plan(std::uint64_t sequence, std::string release_id,
                                       std::string build_id, std::string version);

// The signed manifest and archive of `plan`, with the archive at `archive_path` on the test
// origin.
[[nodiscard]] PublishedRelease build_release(const SigningKey& key, const ReleasePlan& plan);

}  // namespace tarnwhistle::testing
