// Cold start of the launcher window: from the exec of the program to each step of its start-up,
// with the fullest valid news cache in place (goal: the first launcher snapshot answered and the
// first page frame under 300 ms).
//
// The program is the test flavour with its named points live; each start names one point, where
// the program kills itself, and the time from exec to its death is the figure. The points, in
// start-up order, show where the time goes:
//   ui.engines_ready                registration, update engine, news configuration (its cache
//                                   load goes on on a thread of its own), game engine
//   ui.window_built                 + application context on its thread, window and web view
//   ui.launcher_snapshot_answered   + page loaded, its first get_launcher_snapshot answered
//   ui.page_frame                   + the first frame painted after the page has loaded
// The starts run under a virtual display (Xvfb, started once) in a scratch LOCALAPPDATA where the
// launcher is installed and already registered (one untimed start first), as at every start after
// the first; the page cache is warm.
//
// Two side-by-side figures, pair by pair in one run, order alternated, load logged (exec to the
// first launcher snapshot answered):
//   BM_FullVsEmptyCache      the full cache against an empty one (goal: at most 1.1x)
//   BM_EmptyVsBareWindow     the empty cache against bench_bare_window, a bare GTK + WebKitGTK
//                            window whose page posts one script message (goal: at most 1.15x)
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_children.h"
#include "full_news_cache.h"
#include "support/temp_dir.h"

namespace tarnwhistle::bench {
namespace {

constexpr std::array<const char*, 4> kPoints = {
    "ui.engines_ready", "ui.window_built", "ui.launcher_snapshot_answered", "ui.page_frame"};
constexpr std::uint64_t kFetchedAt = 1'700'000'000;

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            int out_fd = -1, const std::string& err_file = "/dev/null") {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  if (out_fd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, out_fd, 3);
  }
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    throw std::runtime_error("cannot start " + args[0]);
  }
  return pid;
}

// One virtual display for the whole run.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    pid_ = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"},
                 {"PATH=/usr/bin:/bin"}, fds[1]);
    ::close(fds[1]);
    char buffer[32] = {};
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer - 1);
    ::close(fds[0]);
    if (got <= 0) throw std::runtime_error("Xvfb gave no display");
    display_ = ":" + std::string(buffer, static_cast<std::size_t>(got - 1));
  }
  ~VirtualDisplay() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  [[nodiscard]] const std::string& name() const { return display_; }

 private:
  pid_t pid_ = 0;
  std::string display_;
};

enum class NewsCache { kEmpty, kFull };

// LOCALAPPDATA with the launcher installed, registered once, and no or a full news cache.
struct Installation {
  testing::TempDir temp;
  std::filesystem::path appdata = temp / "appdata";
  std::filesystem::path launcher = appdata / "Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe";
  std::uint64_t image_bytes = 0;

  explicit Installation(NewsCache cache) {
    std::filesystem::create_directories(launcher.parent_path());
    std::filesystem::copy_file(TW_LAUNCHER_FAULTS_PATH, launcher);
    if (cache == NewsCache::kFull) {
      image_bytes = write_full_news_cache(appdata / "TarnwhistleLauncher/news",
                                          "https://dist.tarnwhistle.test/news/desktop/news.json",
                                          kFetchedAt);
    }
  }
};

// The environment of every start: the display, no accessibility bus, a scratch home.
std::vector<std::string> start_environment(const Installation& installation,
                                           const VirtualDisplay& display) {
  return {"LOCALAPPDATA=" + installation.appdata.string(), "DISPLAY=" + display.name(),
          "NO_AT_BRIDGE=1", "PATH=/usr/bin:/bin", "HOME=" + installation.temp.path().string()};
}

struct StartFigures {
  double wall_seconds = 0;
  // The launcher process's own processor time (user and system); the web engine's processes
  // are not counted. Less affected by a busy machine than the wall time.
  double cpu_seconds = 0;
};

// A program run to its end: how it ended and its figures from exec to its end.
struct Ended {
  int status = 0;
  StartFigures figures;
};

Ended run_to_end(const std::vector<std::string>& args, const std::vector<std::string>& env,
                 const std::filesystem::path& err_file) {
  const auto begin = std::chrono::steady_clock::now();
  const pid_t pid = spawn(args, env, -1, err_file.string());
  Ended ended;
  struct rusage usage {};
  ::wait4(pid, &ended.status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
  ended.figures = {std::chrono::duration<double>(end - begin).count(),
                   seconds(usage.ru_utime) + seconds(usage.ru_stime)};
  return ended;
}

// Starts the launcher with `point` armed and waits for it; the figures from exec to its end, or
// a text saying how it ended otherwise than at the point.
std::expected<StartFigures, std::string> start_until(const Installation& installation,
                                                     const VirtualDisplay& display,
                                                     const char* point) {
  std::vector<std::string> environment = start_environment(installation, display);
  environment.push_back(std::string("TW_FAULT_POINT=") + point);
  const Ended ended =
      run_to_end({installation.launcher.string()}, environment, installation.temp / "stderr.txt");
  if (WIFEXITED(ended.status)) {
    return std::unexpected("the launcher exited with code " +
                           std::to_string(WEXITSTATUS(ended.status)) + " before " + point + ": " +
                           testing::read_file(installation.temp / "stderr.txt"));
  }
  if (!WIFSIGNALED(ended.status) || WTERMSIG(ended.status) != SIGKILL) {
    return std::unexpected(std::string("the launcher ended by a signal before ") + point);
  }
  return ended.figures;
}

// Runs the bare window to its end (it exits as its message arrives); a text when it failed.
std::expected<StartFigures, std::string> bare_window(const Installation& installation,
                                                     const VirtualDisplay& display) {
  const Ended ended = run_to_end({TW_BARE_WINDOW_PATH}, start_environment(installation, display),
                                 installation.temp / "bare-stderr.txt");
  if (!WIFEXITED(ended.status) || WEXITSTATUS(ended.status) != 0) {
    return std::unexpected("the bare window failed: " +
                           testing::read_file(installation.temp / "bare-stderr.txt"));
  }
  return ended.figures;
}

struct Setting {
  VirtualDisplay display;
  Installation installation{NewsCache::kFull};
  Installation empty{NewsCache::kEmpty};
  Setting() {
    // The first start registers the launcher and copies it into its helper bundle.
    (void)start_until(installation, display, kPoints[0]);
    (void)start_until(empty, display, kPoints[0]);
    // The web engine's first start fills the system's caches.
    (void)bare_window(empty, display);
  }
};

Setting& setting() {
  static Setting made;
  return made;
}

// The setting, or nothing when it cannot be made (the benchmark is then skipped with why).
Setting* setting_or_skip(benchmark::State& state) {
  try {
    return &setting();
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return nullptr;
  }
}

void BM_ColdStartTo(benchmark::State& state) {
  const char* point = kPoints[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(point);
  Setting* made = setting_or_skip(state);
  if (made == nullptr) return;
  double cpu_seconds = 0;
  for (auto _ : state) {
    const auto figures = start_until(made->installation, made->display, point);
    if (!figures) {
      state.SkipWithError(figures.error().c_str());
      return;
    }
    state.SetIterationTime(figures->wall_seconds);
    cpu_seconds += figures->cpu_seconds;
  }
  state.counters["launcher_cpu_ms"] =
      benchmark::Counter(cpu_seconds * 1000, benchmark::Counter::kAvgIterations);
  state.counters["news_images"] = kFullCacheImages;
  state.counters["news_image_MiB"] = double(made->installation.image_bytes) / (1 << 20);
}
BENCHMARK(BM_ColdStartTo)
    ->DenseRange(0, kPoints.size() - 1)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

constexpr int kPairs = 11;

// One start to the first launcher snapshot answered, for a pair; throws when it ends otherwise.
void to_first_snapshot(const Installation& installation, const VirtualDisplay& display) {
  const auto figures = start_until(installation, display, "ui.launcher_snapshot_answered");
  if (!figures) throw std::runtime_error(figures.error());
}

void run_pairs(benchmark::State& state, std::string_view name,
               const std::function<void(Setting&)>& ours,
               const std::function<void(Setting&)>& peer) {
  Setting* made = setting_or_skip(state);
  if (made == nullptr) return;
  for (auto _ : state) {
    try {
      const PairedFigures figures = run_paired(
          kPairs, false, [&](int) { ours(*made); }, [&](int) { peer(*made); });
      report_paired(state, name, figures);
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
      return;
    }
  }
}

// ours: the full cache; tools: the empty cache.
void BM_FullVsEmptyCache(benchmark::State& state) {
  run_pairs(
      state, "full vs empty cache",
      [](Setting& made) { to_first_snapshot(made.installation, made.display); },
      [](Setting& made) { to_first_snapshot(made.empty, made.display); });
}
BENCHMARK(BM_FullVsEmptyCache)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ours: the empty cache; tools: the bare window.
void BM_EmptyVsBareWindow(benchmark::State& state) {
  run_pairs(
      state, "empty cache vs bare window",
      [](Setting& made) { to_first_snapshot(made.empty, made.display); },
      [](Setting& made) {
        const auto figures = bare_window(made.empty, made.display);
        if (!figures) throw std::runtime_error(figures.error());
      });
}
BENCHMARK(BM_EmptyVsBareWindow)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnwhistle::bench

BENCHMARK_MAIN();
