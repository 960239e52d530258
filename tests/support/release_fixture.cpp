#include "support/release_fixture.h"

#include <stdexcept>

#include "records/encode_json.h"
#include "release/check.h"

namespace tarnwhistle::testing {

release::Manifest sample_manifest(std::string_view origin) {
  release::Manifest manifest;
  manifest.format = 1;
  manifest.channel = "stable";
  manifest.sequence = 5;
  manifest.release_id = "release-5";
  manifest.version = "1.4.0";
  manifest.build_id = "build-5";
  manifest.compatibility_id = "compat-1";
  manifest.min_launcher_version = "2.1.0";
  manifest.archive = {std::string(origin) + "/files/client.zip", 4096,
                      release::sha256_hex("archive")};
  manifest.files = {{"Tarnwhistle.exe", 1024, release::sha256_hex("game")},
                    {"data/a.bin", 0, release::sha256_hex("")}};
  return manifest;
}

release::Policy test_policy(std::string_view origin) {
  return release::Policy{"stable", {std::string(origin)}, "2.1.0", 2, "test-v1"};
}

release::TrustEntry trust_entry(const SigningKey& key, release::Policy policy) {
  return {std::move(policy), cant_fail(release::parse_public_key(key.public_key_text()))};
}

release::Trust test_trust(const SigningKey& key, std::string_view origin) {
  release::DistributionConfig config{
      test_policy(origin), std::string(origin) + "/updates/game/desktop/manifest.json",
      std::string(origin) + "/updates/game/desktop/manifest.sig", std::nullopt};
  return release::Trust{
      cant_fail(release::parse_public_key(key.public_key_text())), std::move(config), {}};
}

SignedManifest sign_manifest(const SigningKey& key, const release::Manifest& manifest) {
  Result<std::string> bytes = records::encode_json(manifest);
  if (!bytes) {
    throw std::runtime_error("sign_manifest: " + bytes.error());
  }
  std::string signature = key.sign(*bytes);
  return {std::move(*bytes), std::move(signature)};
}

}  // namespace tarnwhistle::testing
