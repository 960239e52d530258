// Shared pieces of the benchmarks that compare our code with standard tools in child processes:
// running a program and reading its peak memory, a scratch folder, and a reporter that keeps each
// benchmark's mean time for the ratios printed at the end.
#pragma once

#include <filesystem>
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

// Keeps each benchmark's mean time per iteration for the ratios.
class Collector : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override;
  [[nodiscard]] double seconds(const std::string& name) const { return seconds_.at(name); }

 private:
  std::map<std::string, double> seconds_;
};

}  // namespace tarnwhistle::bench
