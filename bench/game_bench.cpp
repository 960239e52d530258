// Throughput of the game operations' streaming steps on 1 GiB, each beside the standard tool doing
// the same work on the same files in the same run:
//   - game::hash_file on one 1 GiB file, against `sha256sum` on it;
//   - game::verify_payload on a 1 GiB payload of 4,096 files in 64 folders, against one
//     `sha256sum` run over the same files;
//   - game::download of 1 GiB over loopback HTTPS from the TLS test server, against `curl -o`
//     from the same server (/0), and `curl -o` followed by `sync` of the file (/1), since the
//     download flushes its file to disk before it moves it into place.
// The inputs are pseudo-random bytes from a fixed seed, written once per run and read warm from
// the page cache. Compare bytes_per_second between the pairs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "game/download.h"
#include "game/engine.h"
#include "game/hash_file.h"
#include "game/operation.h"
#include "game/verify_payload.h"
#include "http/curl_client.h"
#include "release/check.h"
#include "support/release_fixture.h"
#include "support/signing_kit.h"
#include "support/temp_dir.h"
#include "support/tls_server.h"

namespace tarnwhistle::game {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kGiB = 1ull << 30;
constexpr int kPayloadFiles = 4096;
constexpr int kPayloadFolders = 64;

// splitmix64: fast, fixed-seed filler bytes.
class Filler {
 public:
  void fill(std::string& block) {
    for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
      std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      z ^= z >> 31;
      std::memcpy(block.data() + i, &z, 8);
    }
  }

 private:
  std::uint64_t state_ = 42;
};

void write_bytes(const fs::path& path, std::uint64_t size, Filler& filler, std::string* digest) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  std::string block(1 << 20, '\0');
  std::string all;  // only for small files, whose digest the inventory needs
  for (std::uint64_t left = size; left > 0;) {
    filler.fill(block);
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
    out.write(block.data(), static_cast<std::streamsize>(count));
    if (digest != nullptr) {
      all.append(block.data(), count);
    }
    left -= count;
  }
  if (digest != nullptr) {
    *digest = release::sha256_hex(all);
  }
}

void run(const std::string& command, benchmark::State& state) {
  if (std::system(command.c_str()) != 0) {
    state.SkipWithError(("command failed: " + command).c_str());
  }
}

// Everything the benchmarks share, made once.
struct Fixture {
  testing::TempDir scratch;
  fs::path big = scratch / "big.bin";
  fs::path payload = scratch / "payload";
  release::Manifest manifest;
  std::shared_ptr<Context> context;
  Engine engine;
  std::unique_ptr<testing::TlsTestServer> server;

  Fixture() {
    Filler filler;
    write_bytes(big, kGiB, filler, nullptr);
    const std::uint64_t file_size = kGiB / kPayloadFiles;
    for (int i = 0; i < kPayloadFiles; ++i) {
      const std::string path = fmt::format("d{:02}/f{:04}.bin", i % kPayloadFolders, i);
      std::string digest;
      write_bytes(payload / path, file_size, filler, &digest);
      manifest.files.push_back({path, file_size, digest});
    }
    server = std::make_unique<testing::TlsTestServer>();
    testing::Reply reply;
    reply.body_file = big;
    server->set("/client.zip", reply);
    http::ClientOptions options;
    options.ca_file = server->ca_file().string();
    options.connect_to = server->connect_to();
    context = std::make_shared<Context>(Context{
        .trust = testing::test_trust(testing::SigningKey::generate()),
        .root = scratch.path(),
        .client = cant_fail(http::make_curl_client(options)),
        .limits = {},
        .clock = &Clock::real()});
    engine = new_engine(context);
  }

  [[nodiscard]] Operation operation() const {
    return Operation{.progress = new_progress(GameOperation::kInstall),
                     .commit = std::nullopt,
                     .context = context,
                     .shared = engine.shared,
                     .generation = 0};
  }

  [[nodiscard]] std::string curl(const fs::path& out) const {
    return fmt::format("curl -sS --fail --cacert '{}' --connect-to '{}' -o '{}' '{}'",
                       server->ca_file().string(), server->connect_to(), out.string(),
                       server->url("/client.zip"));
  }
};

Fixture& fixture() {
  static Fixture shared;
  return shared;
}

void BM_HashFile(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    auto digest = hash_file(*f.engine.shared, f.big, kGiB);
    if (!digest) {
      state.SkipWithError(digest.error().c_str());
    }
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kGiB));
}

void BM_Sha256sumFile(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    run(fmt::format("sha256sum '{}' > /dev/null", f.big.string()), state);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kGiB));
}

void BM_VerifyPayload(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    const Status result = verify_payload(*f.engine.shared, f.payload, f.manifest);
    if (!result) {
      state.SkipWithError(result.error().c_str());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kGiB));
}

void BM_Sha256sumPayload(benchmark::State& state) {
  Fixture& f = fixture();
  // Short relative names keep the 4,096 paths within one sha256sum command line.
  for (auto _ : state) {
    run(fmt::format("cd '{}' && find . -type f -print0 | xargs -0 sha256sum > /dev/null",
                    f.payload.string()),
        state);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kGiB));
}

void BM_Download(benchmark::State& state) {
  Fixture& f = fixture();
  const fs::path folder = f.scratch / "downloads";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(folder);
    fs::create_directories(folder);
    state.ResumeTiming();
    const Status result = download(f.operation(), f.server->url("/client.zip"),
                                   folder / "client.zip",
                                   DownloadSize{.limit = kGiB, .exact = true, .expected = kGiB});
    if (!result) {
      state.SkipWithError(result.error().c_str());
    }
  }
  fs::remove_all(folder);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kGiB));
}

// range(0) = 1 adds `sync` of the file, the flush the download does before its move.
void BM_CurlDownload(benchmark::State& state) {
  Fixture& f = fixture();
  const fs::path out = f.scratch / "curl.bin";
  const std::string sync = state.range(0) == 1 ? fmt::format(" && sync '{}'", out.string()) : "";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(out);
    state.ResumeTiming();
    run(f.curl(out) + sync, state);
  }
  fs::remove(out);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kGiB));
}

BENCHMARK(BM_HashFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Sha256sumFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_VerifyPayload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Sha256sumPayload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlDownload)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
}  // namespace tarnwhistle::game

BENCHMARK_MAIN();
