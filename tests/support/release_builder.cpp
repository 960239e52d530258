#include "support/release_builder.h"

#include <fmt/format.h>

#include "release/check.h"
#include "support/release_fixture.h"
#include "support/zip_builder.h"

namespace tarnwhistle::testing {

ReleasePlan release_plan(std::uint64_t sequence, std::string release_id, std::string build_id,
                         std::string version) {
  ReleasePlan plan;
  plan.sequence = sequence;
  plan.release_id = std::move(release_id);
  plan.build_id = std::move(build_id);
  plan.version = std::move(version);
  return plan;
}

PublishedRelease build_release(const SigningKey& key, const ReleasePlan& plan) {
  std::vector<std::pair<std::string, std::string>> files = plan.files;
  if (files.empty()) {
    files = {{"Tarnwhistle.exe", fmt::format("game client {}", plan.build_id)},
             {"data/a.bin", std::string(70'000, static_cast<char>('a' + plan.sequence % 26))},
             {"release.json",
              fmt::format(R"({{"release_id":"{}","build_id":"{}","compatibility_id":"{}"}})",
                          plan.release_id, plan.build_id, plan.compatibility_id)}};
  }
  ZipBuilder zip;
  for (const auto& [path, content] : files) {
    zip.add(path, content);
  }
  PublishedRelease published;
  published.archive = zip.build();
  published.archive_path = fmt::format("/files/{}-{}/client.zip", plan.sequence, plan.build_id);

  release::Manifest manifest = sample_manifest();
  manifest.sequence = plan.sequence;
  manifest.release_id = plan.release_id;
  manifest.build_id = plan.build_id;
  manifest.version = plan.version;
  manifest.compatibility_id = plan.compatibility_id;
  manifest.archive = {std::string(kTestOrigin) + published.archive_path, published.archive.size(),
                      release::sha256_hex(published.archive)};
  manifest.files = zip.inventory();
  SignedManifest signed_manifest = sign_manifest(key, manifest);
  published.manifest = std::move(manifest);
  published.manifest_bytes = std::move(signed_manifest.manifest);
  published.signature = std::move(signed_manifest.signature);
  return published;
}

}  // namespace tarnwhistle::testing
