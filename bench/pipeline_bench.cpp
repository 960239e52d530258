// A full install of a release of about 1 GiB of payload (the pipeline from the signed manifest to
// the generation record: downloads, archive hash, validation, extraction with per-file flush, the
// payload check and the commit), served by the in-process HTTPS test server on loopback, measured
// in one run against the same work done by the standard tools on the same bytes:
//   curl -o client.zip, then sha256sum client.zip, then unzip -qq client.zip
// and the same followed by sync (the install flushes every file it writes). Prints the time ratio
// (goal: at most 1.1x) and the peak resident memory of a process that installs, for a small and
// the large archive of the same file count (goal: under 64 MiB, not growing with the archive).
//
// Then releases of 1,024 and 4,096 files of 4 KiB, each installed side by side with the same
// tools followed by sync, call by call (goal: at most 1.0x), with the paired ratios and the load of each pair; and
// again while another process keeps writing a large file to the same disk without flushing it
// (goal: at most 1.1x).
//
// Installs and tools run as child processes, so the figures are theirs alone. The files go to
// $TW_BENCH_DIR, else the system's temporary folder, and are removed at the end.
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "game/engine.h"
#include "game/hash_file.h"
#include "game/operation.h"
#include "game/operation_worker.h"
#include "game/pipeline.h"
#include "records/encode_json.h"
#include "support/release_fixture.h"
#include "support/signing_kit.h"
#include "support/temp_dir.h"
#include "support/tls_server.h"
#include "background_writer.h"
#include "bench_children.h"
#include "game/test_context.h"
#include "safe_zip_archive.h"

namespace tarnwhistle::bench {
namespace {

namespace fs = std::filesystem;
using testing::TlsTestServer;

constexpr double kMiB = 1024.0 * 1024.0;
constexpr std::string_view kInstallFlag = "--install";
constexpr std::string_view kWriteFlag = "--write-archive";
constexpr std::string_view kWriteSmallFlag = "--write-small-files";
constexpr int kPairedRounds = 5;
constexpr int kSmallFiles = 1500;
constexpr std::uint64_t kLargeBytes = 256ull << 20;

// What an install child needs to reach the server and trust its release.
struct Endpoint {
  std::string ca_file;
  std::string connect_to;
  fs::path key_file;
};

// Child mode: one install into `root`; exits 0 on success.
int install_main(char** argv) {
  const testing::SigningKey key =
      testing::SigningKey::from_private_key_pem(testing::read_file(argv[5]));
  game::Operation operation = game::new_operation(
      testing::make_test_context(key, argv[2], testing::make_test_client(argv[3], argv[4])),
      std::make_shared<game::EngineShared>(), game::GameOperation::kInstall);
  const Status result = game::run_operation(operation, game::GameOperation::kInstall);
  if (!result) {
    fmt::print(stderr, "install refused at {}: {}\n", operation.progress.stage, result.error());
    return 1;
  }
  return 0;
}

// Writes the archive in a child, so this process never holds its bytes.
GeneratedArchive write_in_child(const fs::path& archive, int scale, int seed) {
  const fs::path listing = archive.string() + ".txt";
  (void)run_program({self_path(), std::string(kWriteFlag), archive.string(), listing.string(),
             std::to_string(scale), std::to_string(seed)});
  GeneratedArchive info = read_listing(listing);
  fs::remove(listing);
  return info;
}

GeneratedArchive write_small_in_child(const fs::path& archive, int files) {
  const fs::path listing = archive.string() + ".txt";
  (void)run_program({self_path(), std::string(kWriteSmallFlag), archive.string(), listing.string(),
                     std::to_string(files)});
  GeneratedArchive info = read_listing(listing);
  fs::remove(listing);
  return info;
}

// Publishes the archive as the server's signed release.
void publish(TlsTestServer& server, const testing::SigningKey& key, const fs::path& archive,
             const GeneratedArchive& info) {
  release::Manifest manifest = testing::sample_manifest();
  manifest.archive.url = std::string(testing::kTestOrigin) + "/files/client.zip";
  manifest.archive.size = info.archive_bytes;
  game::EngineShared shared;
  manifest.archive.sha256 = cant_fail(game::hash_file(shared, archive, info.archive_bytes));
  manifest.files = info.manifest.files;
  const testing::SignedManifest signed_manifest = testing::sign_manifest(key, manifest);
  server.set("/updates/game/desktop/manifest.json", testing::Reply::ok(signed_manifest.manifest));
  server.set("/updates/game/desktop/manifest.sig", testing::Reply::ok(signed_manifest.signature));
  testing::Reply body;
  body.body_file = archive;
  server.set("/files/client.zip", body);
}

double install(const Endpoint& endpoint, const fs::path& root) {
  return run_program({self_path(), std::string(kInstallFlag), root.string(), endpoint.ca_file,
              endpoint.connect_to, endpoint.key_file.string()});
}

void bm_install(benchmark::State& state, const Endpoint& endpoint, const fs::path& root,
                std::uint64_t payload, double* peak) {
  for (auto _ : state) {
    *peak = std::max(*peak, install(endpoint, root));
    clean(state, root);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload));
}

// curl -o, sha256sum, unzip -qq of the served archive into `out`, then sync when asked.
void run_tools(const Endpoint& endpoint, const TlsTestServer& server, const fs::path& out,
               bool then_sync) {
  fs::create_directories(out);
  (void)run_program({"curl", "-sS", "--fail", "--proto", "=https", "--cacert", endpoint.ca_file,
                     "--connect-to", server.connect_to(), "-o", (out / "client.zip").string(),
                     server.url("/files/client.zip")});
  (void)run_program({"sha256sum", (out / "client.zip").string()});
  (void)run_program({"unzip", "-qq", (out / "client.zip").string(), "-d", (out / "payload").string()});
  if (then_sync) {
    ::sync();
  }
}

void bm_tools(benchmark::State& state, const Endpoint& endpoint, const TlsTestServer& server,
              const fs::path& out, std::uint64_t payload, bool then_sync) {
  for (auto _ : state) {
    run_tools(endpoint, server, out, then_sync);
    clean(state, out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload));
}

// The small-file release published, then installs and the tools with sync side by side, each
// call into its own folder under `outputs`, removed after the last round; with `busy`, another
// process writes to the same disk throughout.
void bm_paired(benchmark::State& state, std::string_view name, TlsTestServer& server,
               const testing::SigningKey& key, const Endpoint& endpoint, const fs::path& archive,
               const GeneratedArchive& info, const fs::path& outputs, bool busy) {
  publish(server, key, archive, info);
  ::sync();
  for (auto _ : state) {
    std::optional<BackgroundWriter> writer;
    if (busy) {
      writer.emplace(outputs.parent_path() / "background-writer.bin");
    }
    const PairedFigures figures = run_paired(
        kPairedRounds, false,
        [&](int round) { (void)install(endpoint, outputs / fmt::format("root-{}", round)); },
        [&](int round) {
          run_tools(endpoint, server, outputs / fmt::format("tools-{}", round), true);
        });
    writer.reset();
    report_paired(state, name, figures);
    fs::remove_all(outputs);
    ::sync();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * info.payload_bytes));
}

}  // namespace
}  // namespace tarnwhistle::bench

int main(int argc, char** argv) {
  using namespace tarnwhistle::bench;
  using namespace tarnwhistle;
  if (argc == 6 && argv[1] == kInstallFlag) {
    return install_main(argv);
  }
  if (argc == 6 && argv[1] == kWriteFlag) {
    write_listing(argv[3], write_game_archive(argv[2], kSmallFiles, std::stoi(argv[4]),
                                              std::stoull(argv[5]), kLargeBytes));
    return 0;
  }
  if (argc == 5 && argv[1] == kWriteSmallFlag) {
    write_listing(argv[3], write_small_file_archive(argv[2], std::stoi(argv[4]), 4096, 5));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  const fs::path scratch = make_scratch("tw-pipeline-bench");
  TlsTestServer server;
  const testing::SigningKey key = testing::SigningKey::generate();
  const Endpoint endpoint{server.ca_file().string(), server.connect_to(), scratch / "key.pem"};
  testing::write_file(endpoint.key_file, key.private_key_pem());

  // Peak memory of an install of a small and of the large archive, same file count.
  const GeneratedArchive small = write_in_child(scratch / "small.zip", 8, 1);
  publish(server, key, scratch / "small.zip", small);
  const double rss_small = install(endpoint, scratch / "root-small");
  fs::remove_all(scratch / "root-small");
  fs::remove(scratch / "small.zip");

  const fs::path archive = scratch / "client.zip";
  const GeneratedArchive large = write_in_child(archive, 1, 2);
  publish(server, key, archive, large);
  rusage own{};
  getrusage(RUSAGE_SELF, &own);
  const double rss_floor = static_cast<double>(own.ru_maxrss) / 1024.0;
  ::sync();

  double rss_large = 0;
  auto configure = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
  };
  configure(benchmark::RegisterBenchmark("pipeline_install", [&](benchmark::State& s) {
    bm_install(s, endpoint, scratch / "root", large.payload_bytes, &rss_large);
  }));
  configure(benchmark::RegisterBenchmark("curl_sha256sum_unzip", [&](benchmark::State& s) {
    bm_tools(s, endpoint, server, scratch / "tools", large.payload_bytes, false);
  }));
  configure(benchmark::RegisterBenchmark("curl_sha256sum_unzip_sync", [&](benchmark::State& s) {
    bm_tools(s, endpoint, server, scratch / "tools", large.payload_bytes, true);
  }));
  const struct {
    int files;
    fs::path archive;
  } small_releases[] = {{1024, scratch / "files-1024.zip"}, {4096, scratch / "files-4096.zip"}};
  std::vector<GeneratedArchive> small_files;
  for (const auto& release : small_releases) {
    small_files.push_back(write_small_in_child(release.archive, release.files));
  }
  for (std::size_t i = 0; i < std::size(small_releases); ++i) {
    for (const bool busy : {false, true}) {
      const std::string name =
          fmt::format("install_side_by_side_vs_tools_sync/{}_files_4KiB/{}",
                      small_releases[i].files, busy ? "busy_disk" : "quiet_disk");
      benchmark::RegisterBenchmark(name.c_str(),
                                   [&, i, name, busy](benchmark::State& s) {
                                     bm_paired(s, name, server, key, endpoint,
                                               small_releases[i].archive, small_files[i],
                                               scratch / "paired", busy);
                                   })
          ->Unit(benchmark::kMillisecond)
          ->UseManualTime()
          ->Iterations(1);
    }
  }
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);

  if (collector.ran("pipeline_install") && collector.ran("curl_sha256sum_unzip") &&
      collector.ran("curl_sha256sum_unzip_sync")) {
    const double ours = collector.seconds("pipeline_install");
    fmt::print("\nrelease: {:.0f} MiB archive, {} files, {:.0f} MiB of payload\n",
               static_cast<double>(large.archive_bytes) / kMiB, large.manifest.files.size(),
               static_cast<double>(large.payload_bytes) / kMiB);
    fmt::print("install time / (curl + sha256sum + unzip):         {:.2f}x (goal: at most 1.10x)\n",
               ours / collector.seconds("curl_sha256sum_unzip"));
    fmt::print("install time / (curl + sha256sum + unzip + sync):  {:.2f}x\n",
               ours / collector.seconds("curl_sha256sum_unzip_sync"));
  }
  fmt::print("peak RSS of an installing process: {:.1f} MiB for the {:.0f} MiB archive, {:.1f} MiB "
             "for the {:.0f} MiB one (goal: under 64 MiB; floor from the spawning process: "
             "{:.1f} MiB)\n",
             rss_small, static_cast<double>(small.archive_bytes) / kMiB, rss_large,
             static_cast<double>(large.archive_bytes) / kMiB, rss_floor);
  fs::remove_all(scratch);
  benchmark::Shutdown();
  return 0;
}
