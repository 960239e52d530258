// Closing the real window while jobs run. The test-flavour launcher runs under a virtual display
// against a distribution host that accepts connections and never answers, with a large
// trusted-CA file so that each job spends a while in its TLS set-up. Its window is closed the way
// a window manager closes it, at spread moments after each kind of mark: the window shown
// (start-up), the news refresh of the page's start reaching the server, an update check started
// from the page, and a game install started from the page. Every close must end the process with
// code 0 and without any sanitizer report, and each next start in the same LOCALAPPDATA must
// accept what the closed run left.
//
// The start-up is closed throughout, on a busy machine: from the window's appearance to the
// moment the page's start-up news refresh reaches the server, which takes seconds under load.
// Its length is measured first, on this machine and under the same load, and the closes are
// spread over it by fractions of it, so a slower or faster machine moves the moments along with
// the start-up instead of leaving part of it uncovered.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "launcher_run.h"
#include "machine_load.h"
#include "silent_server.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "support/test_ca.h"
#include "x11_window.h"

namespace tarnwhistle::testing {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using namespace std::chrono_literals;

enum class Job { kStartUp, kNewsRefresh, kUpdateCheck, kGameOperation };

// After the mark, from at once to well past where a job's TLS set-up begins. Fixed, so each run
// closes at the same moments; which step of a job a moment meets varies with the machine's load,
// what every close must end with does not.
constexpr std::array<milliseconds, 13> kMoments = {0ms,  2ms,   5ms,   10ms,  20ms,  35ms, 50ms,
                                                   80ms, 120ms, 180ms, 270ms, 400ms, 600ms};

// The start-up's closes after the early ones: at each of these fractions of its measured length,
// and a little past it, where the refresh has connected on most runs.
constexpr int kStartUpSteps = 12;
constexpr double kStartUpOvershoot = 1.15;

// Copies of one authority in the trusted-CA file: enough to keep each TLS set-up loading it for
// a good part of a second.
constexpr int kAuthorityCopies = 3000;

// Generous bounds for what happens anyway; only a fault reaches them.
constexpr milliseconds kStartBound = 120s;
constexpr milliseconds kJobBound = 120s;
constexpr milliseconds kExitBound = 30s;
constexpr milliseconds kClickRetry = 2s;

// The page's controls in its 1280 x 800 window, which opens at the corner of a screen of that
// size with no window manager (the positions the demo's window driver uses).
constexpr const char* kConfigurationView = "108 250";
constexpr const char* kUpdateCheck = "410 451";
constexpr const char* kInstall = "880 591";
constexpr const char* kMiddle = "740 400";

// What a sanitizer or the C library prints when it finds memory misused.
constexpr std::array<std::string_view, 5> kReportMarks = {
    "Sanitizer", "runtime error:", "double free", "corruption", "free(): invalid"};

bool process_running(pid_t pid) { return kill(pid, 0) == 0; }

class ExitUnderJobs : public ::testing::TestWithParam<Job> {
 protected:
  static void SetUpTestSuite() { adopt_orphans(); }

  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) {
      GTEST_SKIP() << "closes a real window: needs a display";
    }
    windows_.emplace();
    fs::create_directories(installed_.parent_path());
    fs::copy_file(TW_LAUNCHER_TEST_PATH, installed_);
    fs::create_directories(dir_ / "runtime");
    fs::permissions(dir_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    const std::string authority = TestCa().certificate_pem();
    std::string authorities;
    authorities.reserve(authority.size() * kAuthorityCopies);
    for (int i = 0; i < kAuthorityCopies; ++i) authorities += authority;
    write_file(dir_ / "authorities.pem", authorities);
  }

  std::map<std::string, std::string> environment() const {
    std::map<std::string, std::string> env = {
        {"LOCALAPPDATA", (dir_ / "appdata").string()},
        {"HOME", dir_.path().string()},
        {"PATH", "/usr/bin:/bin"},
        {"NO_AT_BRIDGE", "1"},
        {"XDG_RUNTIME_DIR", (dir_ / "runtime").string()},
        {"TARNWHISTLE_TEST_CA_FILE", (dir_ / "authorities.pem").string()},
        {"TARNWHISTLE_TEST_CONNECT_TO",
         fmt::format("dist.tarnwhistle.test:443:127.0.0.1:{}", server_.port())}};
    // The display, and the sanitizers' settings of this run (the leak checker's suppressions).
    for (const char* name : {"DISPLAY", "XAUTHORITY", "ASAN_OPTIONS", "LSAN_OPTIONS",
                             "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) env[name] = value;
    }
    return env;
  }

  // Moves the pointer to `at` ("x y") and presses there: the left button, or what `press` says.
  void click(const char* at, std::vector<std::string> press = {"1"}) const {
    const std::string position(at);
    std::vector<std::string> args = {"mousemove", "--sync",
                                     position.substr(0, position.find(' ')),
                                     position.substr(position.find(' ') + 1), "click"};
    args.insert(args.end(), press.begin(), press.end());
    const auto outcome = run_process("/usr/bin/xdotool", args, display_environment());
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
  }

  std::map<std::string, std::string> display_environment() const {
    std::map<std::string, std::string> env;
    for (const char* name : {"DISPLAY", "XAUTHORITY"}) {
      if (const char* value = std::getenv(name)) env[name] = value;
    }
    return env;
  }

  // Presses the page's button(s) for `job` until the job's connection reaches the server (a
  // click before the page enabled its button does nothing).
  bool start_job_from_page(Job job, int connections) {
    const auto deadline = std::chrono::steady_clock::now() + kJobBound;
    while (std::chrono::steady_clock::now() < deadline) {
      if (job == Job::kUpdateCheck) {
        click(kConfigurationView);
        // The update buttons sit at the end of the configuration view.
        click(kMiddle, {"--repeat", "15", "--delay", "30", "5"});
        click(kUpdateCheck);
      } else {
        click(kInstall);
      }
      if (server_.wait_accepted(connections, kClickRetry)) return true;
    }
    return false;
  }

  struct Close {
    std::string problem;  // empty when the close went right
    // From the window shown to the start-up news refresh's connection, when that came before
    // the close.
    std::optional<milliseconds> connected_after;
  };

  // Starts the launcher, waits for the mark of `job`, waits `moment` and closes the window.
  Close close_once(Job job, milliseconds moment, int run) {
    const fs::path err_file = dir_ / fmt::format("run-{}.err", run);
    const int before = server_.accepted();
    LauncherRun launcher(installed_, environment(), err_file);
    Close close;
    if (!windows_->wait_shown(launcher.pid(), kStartBound, process_running)) {
      close.problem = "the window was never shown";
      return close;
    }
    const auto shown = std::chrono::steady_clock::now();
    const auto since_shown = [shown] {
      return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - shown);
    };
    if (job == Job::kStartUp) {
      // Watches for the refresh's connection while it waits, so each close says which side of
      // it it fell on.
      if (server_.wait_accepted(before + 1, moment)) {
        close.connected_after = since_shown();
        std::this_thread::sleep_until(shown + moment);
      }
    } else {
      // The page's start asks for a news refresh, which connects first.
      if (!server_.wait_accepted(before + 1, kJobBound)) {
        close.problem = "the news refresh never connected";
        return close;
      }
      close.connected_after = since_shown();
      if ((job == Job::kUpdateCheck || job == Job::kGameOperation) &&
          !start_job_from_page(job, before + 2)) {
        close.problem = "the job never connected";
        return close;
      }
      std::this_thread::sleep_for(moment);
    }
    if (!windows_->close(launcher.pid())) {
      close.problem = "no window to close";
      return close;
    }
    const auto end = launcher.wait(kExitBound);
    std::string& problem = close.problem;
    if (!end) {
      problem = "it did not end after the close";
    } else if (end->signal != 0) {
      problem = fmt::format("it ended by signal {}", end->signal);
    } else if (end->exit_code != 0) {
      problem = fmt::format("it ended with code {}", end->exit_code);
    }
    const std::string err = read_file(err_file);
    for (const std::string_view mark : kReportMarks) {
      if (err.find(mark) != std::string::npos) {
        problem += problem.empty() ? "" : "; ";
        problem += fmt::format("its standard error holds \"{}\"", mark);
      }
    }
    if (!problem.empty()) problem += "\n" + err.substr(0, 4000);
    return close;
  }

  // The moments of `job`'s closes after its mark. The start-up's include its spread over its
  // measured length, which the first close measures: it waits for the refresh's connection
  // and closes at once.
  std::vector<milliseconds> moments(Job job, int& run, int& failed) {
    std::vector<milliseconds> all(kMoments.begin(), kMoments.end());
    if (job != Job::kStartUp) return all;
    const Close measured = close_once(Job::kNewsRefresh, 0ms, run++);
    if (!measured.problem.empty()) {
      ++failed;
      ADD_FAILURE() << "closed as the start-up refresh connected: " << measured.problem;
    }
    if (!measured.connected_after) return all;
    const double length = static_cast<double>(measured.connected_after->count());
    std::cout << "start-up: the refresh connected " << length << " ms after the window showed"
              << std::endl;
    for (int step = 1; step <= kStartUpSteps; ++step) {
      all.push_back(milliseconds(static_cast<long>(length * step / kStartUpSteps)));
    }
    all.push_back(milliseconds(static_cast<long>(length * kStartUpOvershoot)));
    return all;
  }

  TempDir dir_;
  fs::path installed_ = dir_ / "appdata/Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe";
  SilentServer server_;
  std::optional<X11Windows> windows_;
};

TEST_P(ExitUnderJobs, EveryCloseEndsWithCodeZeroAndNoSanitizerReport) {
  // The start-up is closed on a busy machine, where its steps stretch and its threads are
  // preempted anywhere.
  std::optional<MachineLoad> load;
  if (GetParam() == Job::kStartUp) load.emplace(half_the_processors(), dir_.path());
  int failed = 0;
  int run = 0;
  int before_connection = 0;
  const std::vector<milliseconds> all = moments(GetParam(), run, failed);
  for (const milliseconds moment : all) {
    const Close close = close_once(GetParam(), moment, run++);
    if (!close.connected_after) ++before_connection;
    if (!close.problem.empty()) {
      ++failed;
      ADD_FAILURE() << "closed " << moment.count() << " ms after the mark ("
                    << (close.connected_after ? "after" : "before")
                    << " the start-up refresh connected): " << close.problem;
    }
  }
  if (GetParam() == Job::kStartUp) {
    std::cout << "start-up: " << before_connection << " of " << all.size()
              << " closes came before the refresh connected" << std::endl;
  }
  EXPECT_EQ(failed, 0) << failed << " of " << run << " closes went wrong";
}

INSTANTIATE_TEST_SUITE_P(Jobs, ExitUnderJobs,
                         ::testing::Values(Job::kStartUp, Job::kNewsRefresh, Job::kUpdateCheck,
                                           Job::kGameOperation),
                         [](const ::testing::TestParamInfo<Job>& info) {
                           switch (info.param) {
                             case Job::kStartUp: return "start_up";
                             case Job::kNewsRefresh: return "news_refresh";
                             case Job::kUpdateCheck: return "update_check";
                             case Job::kGameOperation: return "game_operation";
                           }
                           return "";
                         });

}  // namespace
}  // namespace tarnwhistle::testing
