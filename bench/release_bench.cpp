// What verifying a signed release manifest costs by inventory size (10, 1,000 and the largest
// allowed 4,096 files), split into the signature check and the rules that follow it, and one
// download URL check. Inputs are generated with a fixed shape; figures are per call and manifest
// bytes per second.
#include <string>

#include <benchmark/benchmark.h>

#include "release/check.h"
#include "release/manifest.h"
#include "release/manifest_rules.h"
#include "release/signature.h"
#include "release/url_rules.h"
#include "support/release_fixture.h"

namespace tarnwhistle::release {
namespace {

const testing::SigningKey& bench_key() {
  static const testing::SigningKey key = testing::SigningKey::generate();
  return key;
}

// A manifest of `count` files spread over folders, as a large game payload would be.
testing::SignedManifest manifest_with_files(std::int64_t count) {
  Manifest manifest = testing::sample_manifest();
  manifest.files.clear();
  manifest.files.push_back({"Tarnwhistle.exe", 1 << 20, sha256_hex("exe")});
  for (std::int64_t i = 1; i < count; ++i) {
    manifest.files.push_back(
        {"data/pack" + std::to_string(i % 64) + "/asset" + std::to_string(i) + ".bin", 4096,
         sha256_hex(std::to_string(i))});
  }
  return testing::sign_manifest(bench_key(), manifest);
}

void BM_VerifyManifest(benchmark::State& state) {
  const testing::SignedManifest signed_manifest = manifest_with_files(state.range(0));
  const TrustEntry entry = testing::trust_entry(bench_key(), testing::test_policy());
  for (auto _ : state) {
    auto manifest = verify_manifest(signed_manifest.manifest, signed_manifest.signature, entry);
    if (!manifest) {
      state.SkipWithError(manifest.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(manifest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(signed_manifest.manifest.size()));
  state.SetLabel(std::to_string(signed_manifest.manifest.size()) + " manifest bytes");
}
BENCHMARK(BM_VerifyManifest)->Arg(10)->Arg(1000)->Arg(4096);

void BM_SignatureOnly(benchmark::State& state) {
  const testing::SignedManifest signed_manifest = manifest_with_files(state.range(0));
  const PublicKey key = testing::trust_entry(bench_key(), testing::test_policy()).public_key;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        verify_rsa_sha256(key, signed_manifest.manifest, signed_manifest.signature));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(signed_manifest.manifest.size()));
}
BENCHMARK(BM_SignatureOnly)->Arg(10)->Arg(4096);

void BM_ManifestRulesOnly(benchmark::State& state) {
  const testing::SignedManifest signed_manifest = manifest_with_files(state.range(0));
  const Policy policy = testing::test_policy();
  for (auto _ : state) {
    benchmark::DoNotOptimize(read_verified_manifest(signed_manifest.manifest, policy));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(signed_manifest.manifest.size()));
}
BENCHMARK(BM_ManifestRulesOnly)->Arg(10)->Arg(1000)->Arg(4096);

void BM_CheckUrl(benchmark::State& state) {
  const Policy policy = testing::test_policy();
  const std::string url = std::string(testing::kTestOrigin) + "/files/releases/1.4.0/client.zip";
  for (auto _ : state) {
    benchmark::DoNotOptimize(check_url(url, "client.zip", policy));
  }
}
BENCHMARK(BM_CheckUrl);

}  // namespace
}  // namespace tarnwhistle::release

BENCHMARK_MAIN();
