// What the link-safe layer costs per call: the ancestor inspection by path depth, bounded reads at
// the record sizes the launcher uses (4 KiB records, 1 MiB manifests, 17 MiB news cache), and one
// record write cycle (new temporary file, flush, replacing move). Files live in a scratch folder
// on the build machine's disk; figures are per call and bytes per second.
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "safe_fs/safe_fs.h"
#include "support/temp_dir.h"

namespace tarnwhistle::safe_fs {
namespace {

using testing::TempDir;

void BM_RefuseReparse(benchmark::State& state) {
  TempDir dir;
  Path path = dir.path();
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    path /= fmt::format("d{}", i);
  }
  testing::write_file(path / "record.json", "{}");
  for (auto _ : state) {
    benchmark::DoNotOptimize(refuse_reparse(path / "record.json"));
  }
  state.SetLabel("extra depth below the scratch folder");
}
BENCHMARK(BM_RefuseReparse)->Arg(0)->Arg(4)->Arg(16);

void BM_ReadBounded(benchmark::State& state) {
  TempDir dir;
  const auto size = static_cast<std::size_t>(state.range(0));
  std::string bytes(size, 'r');
  testing::write_file(dir / "record", bytes);
  for (auto _ : state) {
    auto read = read_bounded(dir / "record", size);
    if (!read || read->size() != size) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(read);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ReadBounded)->Arg(4096)->Arg(1048576)->Arg(17825792);

void BM_RecordWriteCycle(benchmark::State& state) {
  TempDir dir;
  const std::string bytes(static_cast<std::size_t>(state.range(0)), 'w');
  for (auto _ : state) {
    if (!write_new_file(dir / "record.tmp", bytes) ||
        !replace_file(dir / "record.tmp", dir / "record")) {
      state.SkipWithError("write failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_RecordWriteCycle)->Arg(512)->Arg(16384)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tarnwhistle::safe_fs

BENCHMARK_MAIN();
