#include "bench_children.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>

extern char** environ;

namespace tarnwhistle::bench {

namespace fs = std::filesystem;

double run_program(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  // A tool's own output (sha256sum's line) would only clutter the report.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    throw std::runtime_error("cannot start " + arguments[0]);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(arguments[0] + " failed");
  }
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

fs::path make_scratch(std::string_view prefix) {
  const char* given = std::getenv("TW_BENCH_DIR");
  std::string pattern = ((given != nullptr ? fs::path(given) : fs::temp_directory_path()) /
                         (std::string(prefix) + "-XXXXXX"))
                            .string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  return pattern;
}

void clean(benchmark::State& state, const fs::path& folder) {
  state.PauseTiming();
  fs::remove_all(folder);
  ::sync();
  state.ResumeTiming();
}

namespace {

// Writes back everything and, when asked, empties the page cache; false when it could not drop.
bool settle(bool drop) {
  ::sync();
  if (!drop) {
    return false;
  }
  std::ofstream control("/proc/sys/vm/drop_caches");
  control << "1\n";
  control.flush();
  return static_cast<bool>(control);
}

double timed(const std::function<void(int)>& call, int round) {
  const auto start = std::chrono::steady_clock::now();
  call(round);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

double median(std::vector<double> values) {
  if (values.empty()) {
    return 0;
  }
  std::sort(values.begin(), values.end());
  const std::size_t half = values.size() / 2;
  return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

PairedFigures run_paired(int rounds, bool cold, const std::function<void(int)>& ours,
                         const std::function<void(int)>& tools) {
  PairedFigures figures;
  figures.cold = cold;
  figures.cache_dropped = cold;
  for (int round = 0; round < rounds; ++round) {
    double load = 0;
    (void)::getloadavg(&load, 1);
    figures.loads.push_back(load);
    double ours_seconds = 0;
    double tools_seconds = 0;
    for (int turn = 0; turn < 2; ++turn) {
      const bool ours_now = (turn == 0) == (round % 2 == 0);
      figures.cache_dropped = settle(cold) && figures.cache_dropped;
      (ours_now ? ours_seconds : tools_seconds) = timed(ours_now ? ours : tools, round);
    }
    figures.ours.push_back(ours_seconds);
    figures.tools.push_back(tools_seconds);
    figures.ratios.push_back(ours_seconds / tools_seconds);
  }
  return figures;
}

void report_paired(benchmark::State& state, std::string_view name, const PairedFigures& figures) {
  state.SetIterationTime(median(figures.ours));
  state.counters["ours_ms"] = 1000 * median(figures.ours);
  state.counters["tools_ms"] = 1000 * median(figures.tools);
  state.counters["ratio"] = median(figures.ratios);
  state.counters["ratio_min"] = *std::min_element(figures.ratios.begin(), figures.ratios.end());
  state.counters["ratio_max"] = *std::max_element(figures.ratios.begin(), figures.ratios.end());
  state.counters["load_max"] = *std::max_element(figures.loads.begin(), figures.loads.end());
  for (std::size_t i = 0; i < figures.ratios.size(); ++i) {
    fmt::print(stderr, "  {} pair {}: ours {:.3f} s, tools {:.3f} s, ratio {:.2f}, load {:.1f}{}\n",
               name, i, figures.ours[i], figures.tools[i], figures.ratios[i],
               figures.loads[i],
               figures.cold && !figures.cache_dropped ? " (cache could not be dropped)" : "");
  }
}

void Collector::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    seconds_[run.run_name.function_name] =
        run.real_accumulated_time / static_cast<double>(run.iterations);
  }
}

}  // namespace tarnwhistle::bench
