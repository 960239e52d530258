// Throughput of the self-update's executable handling on a 200 MiB executable-sized file, each
// beside the standard tools doing the same work on the same file in the same run:
//   - update_core::sha256_file, against `sha256sum`;
//   - update_core::copy_with_hash (copy under a partial name, flush, hash the copy, move it into
//     place), against `cp` followed by `sha256sum` of the copy (/0), and with a `sync` of the
//     copy between them (/1), since the copy is flushed to disk before it is hashed.
// The input is pseudo-random bytes from a fixed seed, written once per run and read warm from the
// page cache. Compare the times between the pairs.
//
// For whole-process comparisons the program also runs one operation alone and exits:
//   bench_update hash FILE                 sha256_file, digest printed
//   bench_update copy SOURCE DEST DIGEST   copy_with_hash, then DEST removed
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "support/temp_dir.h"
#include "update/executable_hash.h"

namespace tarnwhistle::update_core {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kSize = 200ull << 20;

struct Fixture {
  testing::TempDir scratch;
  fs::path executable = scratch / "TarnwhistleLauncher.exe";
  std::string digest;

  Fixture() {
    std::ofstream out(executable, std::ios::binary);
    std::string block(1 << 20, '\0');
    std::uint64_t state = 42;  // splitmix64
    for (std::uint64_t left = kSize; left > 0; left -= block.size()) {
      for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        std::memcpy(block.data() + i, &z, 8);
      }
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    out.close();
    digest = cant_fail(sha256_file(executable));
  }
};

Fixture& fixture() {
  static Fixture shared;
  return shared;
}

void run(const std::string& command, benchmark::State& state) {
  if (std::system(command.c_str()) != 0) {
    state.SkipWithError(("command failed: " + command).c_str());
  }
}

void BM_Sha256File(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto digest = sha256_file(f.executable);
    if (!digest || *digest != f.digest) {
      state.SkipWithError("hash failed");
    }
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_Sha256sum(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    run(fmt::format("sha256sum '{}' > /dev/null", f.executable.string()), state);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_CopyWithHash(benchmark::State& state) {
  Fixture& f = fixture();
  const fs::path copy = f.scratch / "helper.exe";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(copy);
    state.ResumeTiming();
    const Status copied = copy_with_hash(f.executable, copy, f.digest);
    if (!copied) {
      state.SkipWithError(copied.error().c_str());
    }
  }
  fs::remove(copy);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

// range(0) = 1 adds `sync` of the copy, the flush copy_with_hash does before it hashes.
void BM_CpSha256sum(benchmark::State& state) {
  Fixture& f = fixture();
  const fs::path copy = f.scratch / "cp.exe";
  const std::string sync = state.range(0) == 1 ? fmt::format(" && sync '{}'", copy.string()) : "";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(copy);
    state.ResumeTiming();
    run(fmt::format("cp '{0}' '{1}'{2} && sha256sum '{1}' > /dev/null", f.executable.string(),
                    copy.string(), sync),
        state);
  }
  fs::remove(copy);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

BENCHMARK(BM_Sha256File)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CopyWithHash)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_CpSha256sum)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The one-operation modes; -1 when the arguments name none.
int run_alone(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "hash" && argc == 3) {
    const Result<std::string> digest = sha256_file(argv[2]);
    std::puts(digest ? digest->c_str() : digest.error().c_str());
    return digest ? 0 : 1;
  }
  if (mode == "copy" && argc == 5) {
    const Status copied = copy_with_hash(argv[2], argv[3], argv[4]);
    std::error_code ignored;
    fs::remove(argv[3], ignored);
    if (!copied) {
      std::puts(copied.error().c_str());
    }
    return copied ? 0 : 1;
  }
  return -1;
}

}  // namespace
}  // namespace tarnwhistle::update_core

int main(int argc, char** argv) {
  const int alone = tarnwhistle::update_core::run_alone(argc, argv);
  if (alone >= 0) {
    return alone;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
