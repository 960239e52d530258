// Shared pieces of the benchmarks that compare our code with standard tools in child processes:
// running a program and reading its peak memory, a scratch folder, and a reporter that keeps each
// benchmark's mean time for the ratios printed at the end.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

namespace tarnwhistle::bench {

// Runs a program (found on PATH) to its end with its standard output discarded; gives its peak
// resident memory in MiB. Throws when it cannot start or does not end with 0. On Linux the figure
// also counts the peak of this process at the spawn, so keep this process small.
double run_program(std::vector<std::string> arguments);

// This program's own path, to run it again in a child mode.
[[nodiscard]] std::string self_path();

// A new folder under $TW_BENCH_DIR, else the system's temporary folder.
[[nodiscard]] std::filesystem::path make_scratch(std::string_view prefix);

// Removes `folder` and lets the disk settle, outside the timed part.
void clean(benchmark::State& state, const std::filesystem::path& folder);

// Our command and the standard tools' timed side by side, call by call, as whole processes. Each
// round runs both in turn, alternating which goes first (a side that runs second pays for the
// first one's unwritten data otherwise); before every call the disk is synced, and for a cold
// cache the page cache is dropped too (needs root; without it the cache stays warm and the
// figures say so). A call gets its round number so that it writes into a fresh folder: outputs
// are kept until the caller removes them after the last round, because removing a large folder
// just before a call makes that call's flushes wait for the deletion's disk work.
struct PairedFigures {
  std::vector<double> ours;    // seconds per call
  std::vector<double> tools;   // seconds per call
  std::vector<double> ratios;  // ours / tools, pair by pair
  std::vector<double> loads;   // one-minute load average before each pair
  bool cold = false;
  bool cache_dropped = false;
};

[[nodiscard]] PairedFigures run_paired(int rounds, bool cold, const std::function<void(int)>& ours,
                                       const std::function<void(int)>& tools);

// Reports the figures as the benchmark's counters (medians, the ratio's spread, the highest
// load) with our median as its time, and prints every pair.
void report_paired(benchmark::State& state, std::string_view name, const PairedFigures& figures);

// The median of a few figures.
[[nodiscard]] double median(std::vector<double> values);

// Keeps each benchmark's mean time per iteration for the ratios.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  [[nodiscard]] double seconds(const std::string& name) const { return seconds_.at(name); }
  // False when a filter left the benchmark out.
  [[nodiscard]] bool ran(const std::string& name) const { return seconds_.contains(name); }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace tarnwhistle::bench
