// Cold start of the launcher window: from the exec of the program to each step of its start-up,
// with the fullest valid news cache in place (goal: the first launcher snapshot answered and the
// first page frame under 300 ms).
//
// The program is the test flavour with its named points live; each start names one point, where
// the program kills itself, and the time from exec to its death is the figure. The points, in
// start-up order, show where the time goes:
//   ui.engines_ready                registration, update engine, news cache load, game engine
//   ui.window_built                 + application context on its thread, window and web view
//   ui.launcher_snapshot_answered   + page loaded, its first get_launcher_snapshot answered
//   ui.page_frame                   + the first frame painted after the page has loaded
// The starts run under a virtual display (Xvfb, started once) in a scratch LOCALAPPDATA where the
// launcher is installed and already registered (one untimed start first), as at every start after
// the first; the page cache is warm.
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
#include <filesystem>
#include <expected>
#include <stdexcept>
#include <string>
#include <vector>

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

// LOCALAPPDATA with the launcher installed, registered once, and a full news cache.
struct Installation {
  testing::TempDir temp;
  std::filesystem::path appdata = temp / "appdata";
  std::filesystem::path launcher = appdata / "Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe";
  std::uint64_t image_bytes = 0;

  Installation() {
    std::filesystem::create_directories(launcher.parent_path());
    std::filesystem::copy_file(TW_LAUNCHER_FAULTS_PATH, launcher);
    image_bytes = write_full_news_cache(appdata / "TarnwhistleLauncher/news",
                                        "https://dist.tarnwhistle.test/news/desktop/news.json",
                                        kFetchedAt);
  }
};

struct StartFigures {
  double wall_seconds = 0;
  // The launcher process's own processor time (user and system); the web engine's processes
  // are not counted. Less affected by a busy machine than the wall time.
  double cpu_seconds = 0;
};

// Starts the launcher with `point` armed and waits for it; the figures from exec to its end, or
// a text saying how it ended otherwise than at the point.
std::expected<StartFigures, std::string> start_until(const Installation& installation, const VirtualDisplay& display,
                                  const char* point) {
  const auto begin = std::chrono::steady_clock::now();
  const pid_t pid = spawn({installation.launcher.string()},
                          {"LOCALAPPDATA=" + installation.appdata.string(),
                           "DISPLAY=" + display.name(), "NO_AT_BRIDGE=1", "PATH=/usr/bin:/bin",
                           "HOME=" + installation.temp.path().string(),
                           std::string("TW_FAULT_POINT=") + point},
                          -1, (installation.temp / "stderr.txt").string());
  int status = 0;
  struct rusage usage {};
  ::wait4(pid, &status, 0, &usage);
  const auto end = std::chrono::steady_clock::now();
  if (WIFEXITED(status)) {
    return std::unexpected("the launcher exited with code " + std::to_string(WEXITSTATUS(status)) +
                           " before " + point + ": " +
                           testing::read_file(installation.temp / "stderr.txt"));
  }
  if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
    return std::unexpected(std::string("the launcher ended by a signal before ") + point);
  }
  const auto seconds = [](const timeval& time) { return time.tv_sec + time.tv_usec / 1e6; };
  return StartFigures{std::chrono::duration<double>(end - begin).count(),
                      seconds(usage.ru_utime) + seconds(usage.ru_stime)};
}

struct Setting {
  VirtualDisplay display;
  Installation installation;
  Setting() {
    // The first start registers the launcher and copies it into its helper bundle.
    (void)start_until(installation, display, kPoints[0]);
  }
};

Setting& setting() {
  static Setting made;
  return made;
}

void BM_ColdStartTo(benchmark::State& state) {
  const char* point = kPoints[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(point);
  Setting* made = nullptr;
  try {
    made = &setting();
  } catch (const std::exception& error) {
    state.SkipWithError(error.what());
    return;
  }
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

}  // namespace
}  // namespace tarnwhistle::bench

BENCHMARK_MAIN();
