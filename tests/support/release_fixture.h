// Ready-made signed releases for tests: a valid manifest on a given origin, its compact JSON
// bytes with a signature, and the trust that accepts them.
#pragma once

#include <string>
#include <string_view>

#include "release/manifest_types.h"
#include "release/trust.h"
#include "support/signing_kit.h"

namespace tarnwhistle::testing {

inline constexpr std::string_view kTestOrigin = "https://dist.tarnwhistle.test";

// A manifest that passes every rule under test_policy(): sequence 5, launcher 2.1.0, an archive
// at origin + "/files/client.zip" and the files "Tarnwhistle.exe" and "data/a.bin".
[[nodiscard]] release::Manifest sample_manifest(std::string_view origin = kTestOrigin);

// Channel "stable", the one origin, launcher version "2.1.0", minimum sequence 2, key id
// "test-v1": the shape of the compiled-in distribution policy.
[[nodiscard]] release::Policy test_policy(std::string_view origin = kTestOrigin);

// The trust of the configuration loader's shape: `key` as the compiled-in key, test_policy() and
// the download URLs on the origin, no fixture, no historical entries.
[[nodiscard]] release::Trust test_trust(const SigningKey& key,
                                        std::string_view origin = kTestOrigin);
// One trust entry of `policy` with `key`, for historical lists.
[[nodiscard]] release::TrustEntry trust_entry(const SigningKey& key, release::Policy policy);

struct SignedManifest {
  std::string manifest;   // manifest.json bytes
  std::string signature;  // manifest.sig bytes
};

// The manifest's compact JSON, signed with `key`.
[[nodiscard]] SignedManifest sign_manifest(const SigningKey& key,
                                           const release::Manifest& manifest);

}  // namespace tarnwhistle::testing
