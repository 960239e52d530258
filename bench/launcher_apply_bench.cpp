// The apply of a 50 MiB launcher publication over loopback, through the real test-flavour
// executable in a scratch LOCALAPPDATA against the TLS test server: from the start of the helper
// to the end of its run ("complete": the new launcher relaunched, acknowledged and confirmed alive
// 250 ms later), with the time to each report stage as counters (seconds from the start, seen by
// polling the report every 10 ms; ack_written, when the new launcher's acknowledgement appears),
// beside the bare download of the same 50 MiB by
// update_core::download in this process. The difference is what the apply adds to the download
// (goal: under 2 s).
//
// The candidate is the test-flavour executable with bytes appended up to 50 MiB, so the new
// launcher is a real program; it acknowledges from its window, so run this under a display
// (xvfb-run -a bench/bench_launcher_apply).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

#include "support/temp_dir.h"
#include "update/download.h"
#include "update/relaunch.h"
#include "scratch_install.h"

namespace tarnwhistle::testing {
namespace {

namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr std::uint64_t kPublicationSize = 50ull << 20;

PublishedLauncher publish_50_mib(ScratchInstall& install) {
  const std::uint64_t size = fs::file_size(install.target());
  return install.publish_newer(std::string(size < kPublicationSize ? kPublicationSize - size : 1,
                                           '\x5a'));
}

void BM_Apply50MiB(benchmark::State& state) {
  std::map<std::string, double> stage_seconds;
  for (auto _ : state) {
    state.PauseTiming();
    ScratchInstall install(TW_LAUNCHER_TEST_PATH);
    publish_50_mib(install);
    HeldProcess parent(install.target());
    const std::string token = install.request("apply", parent);
    std::map<std::string, Steady::time_point> first_seen;
    state.ResumeTiming();
    const Steady::time_point start = Steady::now();
    // The acknowledgement file splits the wait for the new launcher (its start, window and
    // page) from the helper's own confirmation that follows it.
    const fs::path ack = update_core::ack_path(install.context(), token).value();
    const ProcessOutcome outcome =
        install.run_apply(token, parent, {}, "prepared", [&](const update::Report& report) {
          const Steady::time_point now = Steady::now();
          first_seen.try_emplace(report.stage, now);
          if (fs::exists(ack)) first_seen.try_emplace("ack_written", now);
        });
    state.PauseTiming();
    for (const auto& [stage, seen] : first_seen) {
      stage_seconds[stage] += std::chrono::duration<double>(seen - start).count();
    }
    if (outcome.exit_code != 0) {
      state.SkipWithError(("the apply did not complete: " + outcome.err).c_str());
    }
    state.ResumeTiming();
  }
  for (const auto& [stage, total] : stage_seconds) {
    state.counters["s_to_" + stage] = total / static_cast<double>(state.iterations());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPublicationSize));
}
BENCHMARK(BM_Apply50MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_Download50MiB(benchmark::State& state) {
  ScratchInstall install(TW_LAUNCHER_TEST_PATH);
  const PublishedLauncher published = publish_50_mib(install);
  TempDir scratch;
  int round = 0;
  for (auto _ : state) {
    const fs::path destination = scratch / ("candidate-" + std::to_string(++round));
    update::Report report;
    const Status done = update_core::download(
        install.context(), install.server().url(ScratchInstall::kServedLauncherPath), destination,
        {.limit = published.manifest.size, .exact = true, .expected = published.manifest.size},
        report, scratch / "report.json");
    if (!done) state.SkipWithError(done.error().c_str());
    state.PauseTiming();
    fs::remove(destination);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPublicationSize));
}
BENCHMARK(BM_Download50MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
}  // namespace tarnwhistle::testing

BENCHMARK_MAIN();
