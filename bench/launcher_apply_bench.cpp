// The apply of a 50 MiB launcher publication over loopback, through the real test-flavour
// executable in a scratch LOCALAPPDATA against the TLS test server: from the start of the helper
// to the end of its run ("complete": the new launcher relaunched, acknowledged and confirmed alive
// 250 ms later), with the time to each report stage as counters (seconds from the start, seen by
// polling the report every 10 ms; ack_written, when the new launcher's acknowledgement appears),
// beside the bare download of the same 50 MiB by
// update_core::download in this process; then the two side by side, round by round, whose
// difference is what the apply adds to the download (goal: under 2 s at load below 5).
//
// The candidate is the test-flavour executable with bytes appended up to 50 MiB, so the new
// launcher is a real program; it acknowledges from its window, so run this under a display
// (xvfb-run -a bench/bench_launcher_apply).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "update/download.h"
#include "update/relaunch.h"
#include "bench_children.h"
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

// One apply in a fresh installation, timed from the start of the helper to its end; adds the
// time to each report stage to `stage_seconds`. Throws when the apply does not complete.
double apply_once(std::map<std::string, double>& stage_seconds) {
  ScratchInstall install(TW_LAUNCHER_TEST_PATH);
  publish_50_mib(install);
  HeldProcess parent(install.target());
  const std::string token = install.request("apply", parent);
  std::map<std::string, Steady::time_point> first_seen;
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
  const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
  if (outcome.exit_code != 0) {
    throw std::runtime_error("the apply did not complete: " + outcome.err);
  }
  for (const auto& [stage, seen] : first_seen) {
    stage_seconds[stage] += std::chrono::duration<double>(seen - start).count();
  }
  return seconds;
}

// One download of the published 50 MiB by update_core::download in this process, into a fresh
// file under `scratch`.
double download_once(ScratchInstall& install, const PublishedLauncher& published,
                     const fs::path& scratch, int round) {
  const fs::path destination = scratch / ("candidate-" + std::to_string(round));
  update::Report report;
  const Steady::time_point start = Steady::now();
  const Status done = update_core::download(
      install.context(), install.server().url(ScratchInstall::kServedLauncherPath), destination,
      {.limit = published.manifest.size, .exact = true, .expected = published.manifest.size},
      report, scratch / "report.json");
  const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
  if (!done) throw std::runtime_error(done.error());
  fs::remove(destination);
  return seconds;
}

void BM_Apply50MiB(benchmark::State& state) {
  std::map<std::string, double> stage_seconds;
  for (auto _ : state) {
    try {
      state.SetIterationTime(apply_once(stage_seconds));
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      return;
    }
  }
  // A stage that one run passed between two polls of its report counts only where it was seen.
  for (const auto& [stage, total] : stage_seconds) {
    state.counters["s_to_" + stage] = total / static_cast<double>(state.iterations());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPublicationSize));
}
BENCHMARK(BM_Apply50MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

void BM_Download50MiB(benchmark::State& state) {
  ScratchInstall install(TW_LAUNCHER_TEST_PATH);
  const PublishedLauncher published = publish_50_mib(install);
  TempDir scratch;
  int round = 0;
  for (auto _ : state) {
    try {
      state.SetIterationTime(download_once(install, published, scratch.path(), ++round));
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPublicationSize));
}
BENCHMARK(BM_Download50MiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

constexpr int kPairs = 9;

// What the apply adds to its download (goal: under 2 s at load below 5): the two side by side,
// round by round in alternating order, with the difference of each round and the load before
// it. The time is the median difference.
void BM_ApplyBeyondDownload(benchmark::State& state) {
  ScratchInstall download_install(TW_LAUNCHER_TEST_PATH);
  const PublishedLauncher published = publish_50_mib(download_install);
  TempDir scratch;
  for (auto _ : state) {
    std::vector<double> applies, downloads, beyond, loads;
    std::map<std::string, double> stage_seconds;
    try {
      for (int round = 0; round < kPairs; ++round) {
        double load = 0;
        (void)::getloadavg(&load, 1);
        double apply = 0;
        double download = 0;
        if (round % 2 == 0) {
          apply = apply_once(stage_seconds);
          download = download_once(download_install, published, scratch.path(), round);
        } else {
          download = download_once(download_install, published, scratch.path(), round);
          apply = apply_once(stage_seconds);
        }
        applies.push_back(apply);
        downloads.push_back(download);
        beyond.push_back(apply - download);
        loads.push_back(load);
        std::fprintf(stderr, "  round %d: apply %.3f s, download %.3f s, beyond %.3f s, load %.1f\n",
                     round, apply, download, apply - download, load);
      }
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      return;
    }
    state.SetIterationTime(bench::median(beyond));
    state.counters["apply_s"] = bench::median(applies);
    state.counters["download_s"] = bench::median(downloads);
    state.counters["beyond_s"] = bench::median(beyond);
    state.counters["beyond_min_s"] = *std::min_element(beyond.begin(), beyond.end());
    state.counters["beyond_max_s"] = *std::max_element(beyond.begin(), beyond.end());
    state.counters["load_max"] = *std::max_element(loads.begin(), loads.end());
  }
}
BENCHMARK(BM_ApplyBeyondDownload)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace
}  // namespace tarnwhistle::testing

BENCHMARK_MAIN();
