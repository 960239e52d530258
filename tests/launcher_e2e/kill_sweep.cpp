// A random kill sweep of real self-updates, run by hand (it is not part of the test suite: a
// full sweep takes many minutes). Each run installs the test-flavour launcher in a scratch
// LOCALAPPDATA, publishes a newer one and applies it for real; at a random moment of the apply
// it kills the helper alone, every process as in a power cut, or the relaunched launcher, and
// once more at a random moment of the first recovery. Then the bootstrap script must bring the
// installation back (a recovery may be deferred while a launcher still runs, never refused for
// good), a further recovery must start the installed launcher, and the target must hold the old
// or the new build whole. A run that ends otherwise is a lock-out.
//
//   xvfb-run -a build/ci/tests/launcher_e2e/tw_launcher_kill_sweep [runs] [seed] [aim]
//
// `aim` narrows the apply's kill to one window, the helper being its victim: "relaunch" (the
// 3 s after the report says waiting_ack, while the relaunched launcher starts) or "ack" (the
// 300 ms after its acknowledgement appears); without it the kill falls anywhere in the apply.
// The launchers it starts run with NO_AT_BRIDGE=1, as in every windowed test. With
// TW_SWEEP_EVIDENCE set to a folder, every lock-out leaves there the scratch
// installation, screenshots, the running launchers' processes and stacks, and whether the
// acknowledgement came later.
//
// It prints one line per run (with how long the relaunched launcher took to acknowledge, when
// seen) and the tallies: runs, kills by moment and kind, outcomes and lock-outs. Its exit status
// is 1 when any run was locked out.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "release/check.h"
#include "scratch_install.h"
#include "update/bootstrap_paths.h"
#include "update/bootstrap_script.h"
#include "update_windows/process_identity.h"

namespace tarnwhistle::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

enum class Victim { kHelper, kPowerCut, kRelaunched };

// Where the apply's kill moment is counted from.
enum class Aim { kStart, kRelaunch, kAck };

// A child started with exactly `env`, its output dropped; the caller reaps it.
pid_t start(const std::string& program, const std::vector<std::string>& args,
            const std::map<std::string, std::string>& env) {
  std::vector<std::string> texts{program};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& text : texts) argv.push_back(text.data());
  argv.push_back(nullptr);
  std::vector<std::string> pairs;
  for (const auto& [key, value] : env) pairs.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (std::string& pair : pairs) envp.push_back(pair.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    std::perror("posix_spawn");
    std::exit(2);
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

bool reaped(pid_t pid) {
  int status = 0;
  return ::waitpid(pid, &status, WNOHANG) == pid;
}

// The relaunched launcher the records name, when it runs as the target; the old launcher that
// asked for the update (`parent`) is not one.
std::optional<pid_t> relaunched(const ScratchInstall& install, const HeldProcess* parent) {
  try {
    const auto session = install.record<update::Session>("launcher-session.json");
    if (!session || !session->pid || !session->start) return std::nullopt;
    if (parent && *session->pid == parent->pid()) return std::nullopt;
    auto opened = update_windows::open_process_by_identity(*session->pid, *session->start,
                                                           install.target());
    if (opened && *opened) return static_cast<pid_t>(*session->pid);
  } catch (const std::exception&) {
  }
  return std::nullopt;
}

struct Kill {
  bool done = false;
  std::string what;  // whom it ended
  // From the relaunched launcher's registration to its acknowledgement, when both were seen.
  std::optional<milliseconds> ack_latency;
};

// Runs one helper process (`program` with `args`) and kills at `at` after its start, the way
// `victim` says; `parent`, when given, ends as the UI launcher does once "prepared" is reported.
// Gives how long the helper ran and what the kill ended.
std::pair<milliseconds, Kill> run_killing(ScratchInstall& install, const std::string& program,
                                          const std::vector<std::string>& args,
                                          std::optional<milliseconds> at, Victim victim,
                                          HeldProcess* parent, const std::string& token,
                                          Aim aim = Aim::kStart) {
  auto begun = Clock::now();
  bool aimed = aim == Aim::kStart;
  const fs::path ack = install.bootstrap() / ("ack-" + token + ".json");
  const pid_t helper = start(program, args, install.environment());
  Kill kill;
  std::optional<Clock::time_point> launched_at;
  int polls = 0;
  while (!reaped(helper)) {
    const auto now = Clock::now();
    if (!token.empty() && ++polls % 25 == 0 && !kill.ack_latency) {
      if (!launched_at && relaunched(install, parent)) launched_at = now;
      if (launched_at && fs::exists(ack)) {
        kill.ack_latency = std::chrono::duration_cast<milliseconds>(now - *launched_at);
      }
    }
    if (parent && parent->running() && !token.empty()) {
      try {
        // An apply reports ok from "prepared" on.
        if (const auto report = install.report(token); report && report->ok) {
          parent->exit();
        }
      } catch (const std::exception&) {
      }
    }
    if (!aimed) {
      if (aim == Aim::kAck) {
        aimed = fs::exists(ack);
      } else {
        try {
          const auto report = install.report(token);
          aimed = report && report->stage == "waiting_ack";
        } catch (const std::exception&) {
        }
      }
      if (aimed) begun = now;  // the kill moment counts from here
    }
    if (aimed && at && !kill.done && now - begun >= *at) {
      kill.done = true;
      const std::optional<pid_t> launcher = relaunched(install, parent);
      switch (victim) {
        case Victim::kHelper:
          ::kill(helper, SIGKILL);
          kill.what = "helper";
          break;
        case Victim::kPowerCut:
          ::kill(helper, SIGKILL);
          if (parent) parent->exit();
          install.end_started_launchers();
          kill.what = "all";
          break;
        case Victim::kRelaunched:
          if (launcher) {
            ::kill(*launcher, SIGKILL);
            kill.what = "relaunched";
          } else {
            ::kill(helper, SIGKILL);
            kill.what = "helper (no relaunched launcher yet)";
          }
          break;
      }
    }
    std::this_thread::sleep_for(milliseconds(2));
  }
  return {std::chrono::duration_cast<milliseconds>(Clock::now() - begun), kill};
}

struct Outcome {
  bool locked_out = false;
  std::string summary;
};

// Runs a shell command of the evidence keeping; what it prints goes to the files it names.
void shell(const std::string& command) { (void)std::system(command.c_str()); }

// What a locked-out run leaves to look at, kept under TW_SWEEP_EVIDENCE when that is set: the
// screen, the processes and stacks of the launchers the records name, the scratch installation,
// and whether the acknowledgement still comes, only later than the wait allowed.
void keep_evidence(const ScratchInstall& install, const std::string& why) {
  const char* root = std::getenv("TW_SWEEP_EVIDENCE");
  if (root == nullptr) return;
  static int count = 0;
  const fs::path folder = fs::path(root) / ("refusal-" + std::to_string(++count));
  fs::create_directories(folder);
  write_file(folder / "why.txt", why + "\n");
  const std::string into = "'" + folder.string() + "'";
  shell("import -window root " + into + "/screen.png 2>/dev/null");
  std::optional<update::Transaction> transaction;
  std::optional<update::Session> session;
  try {
    transaction = install.record<update::Transaction>("transaction.json");
    session = install.record<update::Session>("launcher-session.json");
  } catch (const std::exception&) {
  }
  for (const auto pid : {transaction ? transaction->launch_pid : std::nullopt,
                         session ? session->pid : std::nullopt}) {
    if (!pid) continue;
    const std::string id = std::to_string(*pid);
    shell("ps -o pid,ppid,stat,etime,time,args --pid " + id + " --ppid " + id + " > " + into +
          "/ps-" + id + ".txt 2>&1");
    shell("gdb -batch -p " + id + " -ex 'thread apply all bt' > " + into + "/stacks-" + id +
          ".txt 2>&1");
  }
  shell("cp -a '" + install.local_app_data().string() + "' " + into + "/Local");
  if (!transaction) return;
  const fs::path ack = install.bootstrap() / ("ack-" + transaction->token + ".json");
  const auto begun = Clock::now();
  while (!fs::exists(ack) && Clock::now() - begun < std::chrono::seconds(90)) {
    std::this_thread::sleep_for(milliseconds(100));
  }
  const auto waited = std::chrono::duration_cast<milliseconds>(Clock::now() - begun).count();
  write_file(folder / "late-ack.txt", (fs::exists(ack) ? "acknowledged after " : "nothing after ") +
                                          std::to_string(waited) + " ms\n");
  shell("import -window root " + into + "/screen-later.png 2>/dev/null");
}

// Recovers until the report says ok, ending launchers in between as a user closing them would;
// a refusal that is not a deferral, or one that lasts, is a lock-out.
Outcome recover(ScratchInstall& install, std::string& stages) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    install.end_started_launchers();
    const ProcessOutcome run = install.run_recover();
    std::optional<update::Report> report;
    try {
      report = install.record<update::Report>("update-report.json");
    } catch (const std::exception& torn) {
      return {true, std::string("torn report: ") + torn.what()};
    }
    if (run.exit_code == 0 && report && report->ok) {
      stages += (stages.empty() ? "" : ",") + report->stage;
      return {false, report->stage};
    }
    const std::string message = report ? report->message : run.err;
    stages += (stages.empty() ? "" : ",") + std::string("refused: ") + message;
    if (!message.ends_with("recovery deferred")) {
      keep_evidence(install, message);
      return {true, message};
    }
  }
  keep_evidence(install, "still deferred after 3 recoveries");
  return {true, "still deferred after 3 recoveries"};
}

int sweep(int runs, unsigned seed, Aim aim) {
  std::mt19937 random(seed);
  std::map<std::string, int> outcomes;
  std::map<std::string, int> kills;
  int lockouts = 0;
  int kill_count = 0;
  milliseconds apply_span{0};
  milliseconds recover_span{0};
  {
    // One undisturbed apply and recovery measure the spans the kill moments are drawn from.
    ScratchInstall install(TW_LAUNCHER_TEST_PATH);
    install.publish_newer("\ncalibration build\n");
    HeldProcess parent(install.target());
    const std::string token = install.request("apply", parent);
    const auto pointer = install.record<update::Pointer>("active.json");
    const std::string helper = (install.bootstrap() / pointer->bundle / "helper.exe").string();
    const auto [span, seen] = run_killing(install, helper,
                                          {"--launcher-helper=apply", "--launcher-token=" + token},
                                          std::nullopt, Victim::kHelper, &parent, token);
    apply_span = span;
    if (seen.ack_latency) {
      std::printf("calibration: acknowledged %lld ms after the relaunch\n",
                  static_cast<long long>(seen.ack_latency->count()));
    }
    install.end_started_launchers();
    const std::string script = (install.bootstrap() / update_core::kBootstrapScriptName).string();
    recover_span =
        run_killing(install, script, {}, std::nullopt, Victim::kHelper, nullptr, "").first;
    install.end_started_launchers();
    std::printf("calibration: apply %lld ms, recovery %lld ms\n",
                static_cast<long long>(apply_span.count()),
                static_cast<long long>(recover_span.count()));
  }
  for (int run = 0; run < runs; ++run) {
    ScratchInstall install(TW_LAUNCHER_TEST_PATH);
    const PublishedLauncher newer = install.publish_newer("\nnewer build " + std::to_string(run) + "\n");
    HeldProcess parent(install.target());
    const std::string token = install.request("apply", parent);
    const auto pointer = install.record<update::Pointer>("active.json");
    const std::string helper = (install.bootstrap() / pointer->bundle / "helper.exe").string();
    const auto victim = static_cast<Victim>(run % 3);
    const long long window = aim == Aim::kAck        ? 300
                             : aim == Aim::kRelaunch ? 3000
                                                     : apply_span.count();
    const milliseconds apply_at{std::uniform_int_distribution<long long>(0, window)(random)};
    const auto [applied_for, apply_kill] =
        run_killing(install, helper, {"--launcher-helper=apply", "--launcher-token=" + token},
                    apply_at, aim == Aim::kStart ? victim : Victim::kHelper, &parent, token, aim);
    parent.exit();
    if (apply_kill.done) {
      ++kill_count;
      ++kills["apply: " + apply_kill.what];
    }
    install.end_started_launchers();

    // The first recovery is killed as well, at a random moment of its own.
    const milliseconds recover_at{
        std::uniform_int_distribution<long long>(0, recover_span.count())(random)};
    const std::string script = (install.bootstrap() / update_core::kBootstrapScriptName).string();
    const auto [recovered_for, recover_kill] =
        run_killing(install, script, {}, recover_at, victim, nullptr, "");
    if (recover_kill.done) {
      ++kill_count;
      ++kills["recovery: " + recover_kill.what];
    }

    std::string stages;
    Outcome outcome = recover(install, stages);
    if (!outcome.locked_out) {
      // The next start of the entry finds nothing to finish and starts the launcher.
      const Outcome again = recover(install, stages);
      if (again.locked_out || again.summary != "ready") outcome = {true, "next start: " + again.summary};
    }
    const std::string target = read_file(install.target());
    const bool whole = target == newer.executable || target == install.old_build();
    if (!whole) outcome = {true, "target torn"};
    install.end_started_launchers();
    const std::string build = target == newer.executable ? "new" : "old";
    ++outcomes[outcome.locked_out ? "LOCK-OUT: " + outcome.summary
                                  : outcome.summary + " (" + build + " build)"];
    if (outcome.locked_out) ++lockouts;
    std::printf("run %d: apply killed at %lld/%lld ms (%s), recovery killed at %lld/%lld ms (%s): "
                "%s; %s build%s\n",
                run, static_cast<long long>(apply_at.count()),
                static_cast<long long>(applied_for.count()),
                apply_kill.done ? apply_kill.what.c_str() : "ended first",
                static_cast<long long>(recover_at.count()),
                static_cast<long long>(recovered_for.count()),
                recover_kill.done ? recover_kill.what.c_str() : "ended first", stages.c_str(),
                build.c_str(), outcome.locked_out ? ", LOCKED OUT" : "");
    if (apply_kill.ack_latency) {
      std::printf("  acknowledged %lld ms after the relaunch\n",
                  static_cast<long long>(apply_kill.ack_latency->count()));
    }
    std::fflush(stdout);
  }
  std::printf("\nruns: %d (seed %u), kills: %d\n", runs, seed, kill_count);
  for (const auto& [what, count] : kills) std::printf("  kill %s: %d\n", what.c_str(), count);
  for (const auto& [what, count] : outcomes) std::printf("  outcome %s: %d\n", what.c_str(), count);
  std::printf("lock-outs: %d\n", lockouts);
  return lockouts == 0 ? 0 : 1;
}

}  // namespace
}  // namespace tarnwhistle::testing

int main(int argc, char** argv) {
  // As for every windowed test: with no session bus, GTK's accessibility bridge has D-Bus
  // autolaunch from a child forked off the launcher, and in the sanitizer build that child can
  // spin for ever on an allocator lock another thread held at the fork, so the window never
  // shows and the acknowledgement never comes.
  ::setenv("NO_AT_BRIDGE", "1", 1);
  const int runs = argc > 1 ? std::atoi(argv[1]) : 50;
  const unsigned seed = argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10))
                                 : static_cast<unsigned>(std::random_device{}());
  using tarnwhistle::testing::Aim;
  const std::string aim = argc > 3 ? argv[3] : "";
  if (!aim.empty() && aim != "relaunch" && aim != "ack") {
    std::fprintf(stderr, "aim: relaunch or ack\n");
    return 2;
  }
  return tarnwhistle::testing::sweep(runs, seed,
                                     aim == "relaunch" ? Aim::kRelaunch
                                     : aim == "ack"    ? Aim::kAck
                                                       : Aim::kStart);
}
