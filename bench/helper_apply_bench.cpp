// The apply of a 50 MiB launcher publication, from the helper's request to "complete", against
// the TLS test server on loopback, beside the download of the same candidate alone; the
// difference is what the apply costs beyond its download (goal: under 2 s). Per iteration the
// scratch installation is made afresh outside the timed part: the installed launcher (the test
// child, also the asking launcher, which exits once it sees the prepared transaction), its
// bundle and pointer, and the new launcher's own bundle, which the relaunch stand-in names in its
// acknowledgement. Timed: request checks, publication, free space, candidate download and hash,
// "prepared", the parent's exit, the copy beside the target and the replacement, the state, the
// relaunch and its acknowledgement (polled every 100 ms and confirmed 250 ms later), the pointer,
// complete.json.
#include <benchmark/benchmark.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "records/parse_json_record.h"
#include "support/launcher_fixture.h"
#include "support/random_bytes.h"
#include "support/temp_dir.h"
#include "support/test_child/test_child.h"
#include "support/tls_server.h"
#include "update/download.h"
#include "update/helper_bundle.h"
#include "update/helper_operation.h"
#include "update/helper_report.h"
#include "update/session.h"
#include "update_core/write_json_atomic.h"
#include "update_windows/process_start.h"
#include "update_windows/process_wait.h"

namespace tarnwhistle::update_core {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kSize = 50ull << 20;
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

// The new launcher: the relaunch stand-in padded to 50 MiB, published and served once.
struct Publication {
  testing::TempDir scratch;
  fs::path candidate = scratch / "candidate.exe";
  testing::SigningKey key = testing::SigningKey::generate();
  testing::TlsTestServer server;
  update::Manifest manifest;

  Publication() {
    std::string bytes = testing::read_file(TW_RELAUNCHED);
    bytes += testing::random_bytes(kSize - bytes.size(), 7);
    testing::write_file(candidate, bytes);
    manifest = testing::sample_publication(bytes);
    const testing::SignedPublication signed_publication = testing::sign_publication(key, manifest);
    server.set("/updates/launcher/desktop/launcher.json",
               testing::Reply::ok(signed_publication.publication));
    server.set("/updates/launcher/desktop/launcher.sig",
               testing::Reply::ok(signed_publication.signature));
    testing::Reply executable;
    executable.body_file = candidate;
    server.set("/updates/launcher/desktop/2.2.0/TarnwhistleLauncher.exe", executable);
  }

  [[nodiscard]] update::Context context(const fs::path& root) const {
    http::ClientOptions transport;
    transport.ca_file = server.ca_file().string();
    transport.connect_to = server.connect_to();
    return testing::test_context(testing::test_launcher_config(key), root / "bootstrap",
                                 root / "game", transport);
  }
};

Publication& publication() {
  static Publication shared;
  return shared;
}

// One scratch installation with its asking launcher running.
struct Installation {
  testing::TempDir root;
  update::Context context = publication().context(root.path());
  fs::path target = root / "app/TarnwhistleLauncher.exe";
  fs::path go = root / "parent-go";
  std::optional<update_windows::LauncherProcess> parent;
  update::Request request;

  Installation() {
    fs::create_directories(context.bootstrap);
    testing::install_test_child(target);
    const std::string bundle = cant_fail(install_helper_bundle(context, target));
    cant_fail(write_json_atomic(context.bootstrap / "active.json",
                                update::Pointer{1, bundle, target.string()}));
    (void)cant_fail(install_helper_bundle(context, publication().candidate));
    const update::Manifest& manifest = publication().manifest;
    testing::write_file(target.parent_path() / "relaunch-plan.txt",
                        "bootstrap " + context.bootstrap.string() + "\nversion " +
                            manifest.version + "\nsha256 " + manifest.sha256 + "\nbundle " +
                            manifest.sha256 + "\n");
    parent = cant_fail(
        update_windows::spawn_launcher_process(target, {"--wait-file=" + go.string()}, 0));
    cant_fail(write_json_atomic(session_path(context),
                                update::Session{1, parent->pid, parent->start, target.string(),
                                                false, std::nullopt}));
    request = update::Request{1, std::string(kToken), "apply", parent->pid, parent->start,
                              target.string(), "", ""};
    fs::create_directories(request_dir(context, kToken));
  }

  ~Installation() {
    // The relaunched launcher stays until it is ended.
    const auto session = release::parse_json_record<update::Session>(
        testing::read_file(session_path(context)));
    if (session && session->pid && *session->pid != parent->pid) {
      ::kill(static_cast<pid_t>(*session->pid), SIGKILL);
    }
  }
};

void BM_ApplyToComplete(benchmark::State& state) {
  for (auto _ : state) {
    Installation installation;
    std::thread closer([&installation] {
      while (!fs::exists(installation.context.bootstrap / "transaction.json")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      testing::write_file(installation.go, "");
    });
    update::Report report;
    report.operation = "apply";
    const auto start = std::chrono::steady_clock::now();
    const Status applied = execute_helper_operation(
        installation.context, "apply", installation.request, installation.target,
        std::string(64, '0'), report, report_file_path(installation.context, kToken));
    const auto end = std::chrono::steady_clock::now();
    closer.join();
    if (!applied || report.stage != "complete") {
      state.SkipWithError(applied ? report.stage.c_str() : applied.error().c_str());
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

void BM_CandidateDownloadAlone(benchmark::State& state) {
  const testing::TempDir root;
  const update::Context context = publication().context(root.path());
  fs::create_directories(root / "folder");
  int run = 0;
  for (auto _ : state) {
    const fs::path folder = root / "folder" / std::to_string(run++);
    fs::create_directories(folder);
    update::Report report;
    const Status downloaded =
        download(context, publication().manifest.url, folder / kCandidateFileName,
                 DownloadSize{kSize, true, kSize}, report, root / "report.json");
    if (!downloaded) {
      state.SkipWithError(downloaded.error().c_str());
      break;
    }
    fs::remove(folder / kCandidateFileName);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kSize));
}

BENCHMARK(BM_ApplyToComplete)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_CandidateDownloadAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace tarnwhistle::update_core

BENCHMARK_MAIN();
