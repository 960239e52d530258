// How fast the strict reader reads, and the encoder writes, a signed release manifest whose
// inventory holds 10, 1,000 and 6,000 files (the last near the reader's 1 MiB guard), and how
// fast it refuses a guard-sized text of nothing but opening brackets. Inputs are generated with
// a fixed pattern, so runs compare; throughput is reported in bytes per second.
#include <string>

#include <benchmark/benchmark.h>

#include "records/encode_json.h"
#include "records/parse_json_record.h"
#include "release/manifest_types.h"

namespace {

using namespace tarnwhistle;

release::Manifest manifest_with(std::int64_t files) {
  release::Manifest manifest{1, "stable", 42, "release-42", "1.4.2", "build-9000", "compat-3", "2.1.0",
                             {"https://dist.tarnwhistle.test/game/1.4.2.zip", 123456789, std::string(64, 'c')},
                             {}};
  for (std::int64_t i = 0; i < files; ++i) {
    manifest.files.push_back({"data/levels/level-" + std::to_string(i) + "/chunk.bin",
                              static_cast<std::uint64_t>(i) * 4096, std::string(64, 'a' + i % 6)});
  }
  return manifest;
}

void ReadManifest(benchmark::State& state) {
  const std::string text = cant_fail(records::encode_json(manifest_with(state.range(0))));
  for (auto _ : state) {
    auto manifest = release::parse_json_record<release::Manifest>(text);
    benchmark::DoNotOptimize(manifest);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(ReadManifest)->Arg(10)->Arg(1000)->Arg(6000);

void EncodeManifest(benchmark::State& state) {
  const release::Manifest manifest = manifest_with(state.range(0));
  std::int64_t bytes = 0;
  for (auto _ : state) {
    auto text = records::encode_json(manifest);
    bytes = static_cast<std::int64_t>(text->size());
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(EncodeManifest)->Arg(10)->Arg(1000)->Arg(6000);

void RefuseDeepNesting(benchmark::State& state) {
  const std::string text(release::kJsonRecordMaxBytes, '[');
  for (auto _ : state) {
    auto refused = release::parse_json_record<release::Manifest>(text);
    benchmark::DoNotOptimize(refused);
  }
}
BENCHMARK(RefuseDeepNesting);

}  // namespace

BENCHMARK_MAIN();
