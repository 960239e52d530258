// The relaunch continuation: the registration wait on a manual clock, the update status a
// relaunch starts from, and the whole continuation in the test-flavour executable, which the
// test answers as a helper would by writing the session (and transaction) that name it.
#include "main/relaunch_continuation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "main/update_status.h"
#include "platform/process.h"
#include "records/encode_json.h"
#include "release/check.h"
#include "support/manual_clock.h"
#include "support/result_matchers.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "update_windows/process_identity.h"

namespace tarnwhistle::main {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::uint32_t kSelf = 4321;
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";
// A generous bound for a start that happens anyway; no verdict waits it out.
constexpr std::chrono::seconds kHappensAnyway{60};

update::Session settled(std::optional<std::uint32_t> pid) {
  return update::Session{1, pid, "00000000000a1b2c", "/opt/TarnwhistleLauncher.exe", false,
                         std::nullopt};
}

TEST(RegistrationWait, EndsOnceTheSessionNamesThisProcessAndTimesOutAfterFiveSeconds) {
  const update::Session intent{1, std::nullopt, std::nullopt, "/opt/TarnwhistleLauncher.exe", true,
                               std::nullopt};
  struct Case {
    const char* name;
    // The session each read answers, the last one repeated.
    std::vector<Result<std::optional<update::Session>>> reads;
    std::string error;  // empty: success
    std::size_t sleeps;
  };
  const std::vector<Case> cases = {
      {"already registered: no sleep", {settled(kSelf)}, "", 0},
      {"missing, then an intent, then this process",
       {std::nullopt, intent, settled(kSelf)}, "", 2},
      {"never registered", {std::nullopt}, std::string(kRegistrationTimeout), 100},
      {"another process throughout", {settled(7)}, std::string(kRegistrationTimeout), 100},
      {"unreadable record ends the wait at once",
       {std::nullopt, fail("Launcher session format refused")},
       "Launcher session format refused", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::ManualClock clock;
    std::size_t reads = 0;
    const SessionReader read = [&] {
      return c.reads[std::min(reads++, c.reads.size() - 1)];
    };
    const Status result = wait_for_registration(read, kSelf, clock);
    if (c.error.empty()) {
      EXPECT_THAT(result, Succeeded());
    } else {
      EXPECT_THAT(result, FailedWith(c.error));
    }
    EXPECT_EQ(clock.sleeps(), c.sleeps);
    EXPECT_EQ(reads, c.sleeps + 1);
  }
}

TEST(RegistrationWait, RegistrationJustBeforeTheLimitIsAccepted) {
  testing::ManualClock clock;
  std::size_t reads = 0;
  // The 100th read comes 4.95 s after the first.
  const SessionReader read = [&]() -> Result<std::optional<update::Session>> {
    return ++reads == 100 ? settled(kSelf) : settled(7);
  };
  EXPECT_THAT(wait_for_registration(read, kSelf, clock), Succeeded());
  EXPECT_EQ(clock.slept(), std::chrono::milliseconds(4950));
}

TEST(SessionRegisteredBySelf, OnlyASessionWithThisProcessId) {
  const std::uint32_t own = platform::current_process_id();
  EXPECT_FALSE(session_registered_by_self(std::nullopt));
  EXPECT_FALSE(session_registered_by_self(settled(std::nullopt)));
  EXPECT_FALSE(session_registered_by_self(settled(own + 1)));
  EXPECT_TRUE(session_registered_by_self(settled(own)));
}

TEST(StartupUpdateStatus, RelaunchWithTokenWaitsForTheAcknowledgementAndOffersNothing) {
  update::StatusFields expected = initial_update_status();
  expected.state = "recovery";
  expected.stage = "waiting_ack";
  expected.message = "La mise à jour du launcher est en cours de finalisation.";
  expected.busy = true;
  expected.can_check = false;
  expected.can_apply = false;
  const StartupUpdate with_token = relaunch_update(std::string(kToken));
  EXPECT_EQ(with_token.token, kToken);
  EXPECT_EQ(with_token.status, expected);

  const StartupUpdate without = relaunch_update(std::nullopt);
  EXPECT_EQ(without.token, std::nullopt);
  EXPECT_EQ(without.status, initial_update_status());
  EXPECT_EQ(direct_start_update().status, initial_update_status());
  EXPECT_EQ(direct_start_update().token, std::nullopt);
}

// The executable installed in a scratch LOCALAPPDATA, with a helper bundle and the active pointer
// naming it.
class ContinuationProcess : public ::testing::Test {
 protected:
  ContinuationProcess() {
    fs::create_directories(target_.parent_path());
    fs::copy_file(TW_LAUNCHER_TEST_PATH, target_);
    fs::permissions(target_, fs::perms(0755));
    bundle_ = install_bundle("active helper build");
    point_at(target_);
  }

  std::string install_bundle(std::string_view bytes) const {
    const std::string bundle = release::sha256_hex(bytes);
    testing::write_file(bootstrap_ / bundle / "helper.exe", bytes);
    return bundle;
  }

  void point_at(const fs::path& target) const {
    testing::write_file(bootstrap_ / "active.json",
                        cant_fail(records::encode_json(update::Pointer{1, bundle_, target.string()})));
  }

  template <class R>
  void write_record(std::string_view name, const R& record) const {
    testing::write_file(bootstrap_ / name, cant_fail(records::encode_json(record)));
  }

  [[nodiscard]] update::Transaction transaction(const update::ProcessIdentity& launch) const {
    return update::Transaction{1,
                               bundle_,
                               target_.string(),
                               release::sha256_hex("old launcher"),
                               std::string(kToken),
                               4242,
                               "00000000000a1b2c",
                               "state-written",
                               std::nullopt,
                               true,
                               launch.pid,
                               launch.start};
  }

  [[nodiscard]] update::Session session(const update::ProcessIdentity& launch) const {
    return update::Session{1, launch.pid, launch.start, target_.string(), false, std::nullopt};
  }

  // Runs the installed executable; once it runs, `answer` gets its identity, as a helper would
  // know it, and writes what the test wants the launcher to find.
  testing::ProcessOutcome run(const std::vector<std::string>& args,
                              const std::function<void(const update::ProcessIdentity&)>& answer) {
    std::atomic<bool> ended = false;
    testing::ProcessOutcome outcome;
    std::thread runner([&] {
      // No DISPLAY: a refusal never waits on a message box, and no window opens.
      outcome = testing::run_process(target_.string(), args,
                                     {{"LOCALAPPDATA", appdata_.string()}, {"PATH", "/usr/bin:/bin"}});
      ended = true;
    });
    const auto limit = std::chrono::steady_clock::now() + kHappensAnyway;
    while (!ended && std::chrono::steady_clock::now() < limit) {
      if (const auto found = find_running()) {
        answer(*found);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    runner.join();
    return outcome;
  }

  // The process that runs the installed executable, with its creation time.
  [[nodiscard]] std::optional<update::ProcessIdentity> find_running() const {
    const fs::path canonical = fs::canonical(target_);
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::error_code error;
      const fs::path image = fs::read_symlink(entry.path() / "exe", error);
      if (error || image != canonical) {
        continue;
      }
      const std::uint32_t pid = static_cast<std::uint32_t>(std::stoul(entry.path().filename()));
      auto opened = platform::open_process(pid);
      if (!opened || !opened->has_value()) {
        continue;
      }
      auto start = platform::process_start_time(**opened);
      if (start) {
        return update::ProcessIdentity{pid, *start};
      }
    }
    return std::nullopt;
  }

  static std::string refusal(std::string_view text) {
    return "Tarnwhistle Launcher refused: Launcher update refused: " + std::string(text) + "\n";
  }

  testing::TempDir temp_;
  fs::path appdata_ = temp_ / "appdata";
  fs::path bootstrap_ = appdata_ / "TarnwhistleLauncher/bootstrap";
  fs::path target_ = appdata_ / "Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe";
  std::string bundle_;
};

TEST_F(ContinuationProcess, LauncherNamedBySessionAndTransactionGoesOnToItsWindow) {
  const std::vector<std::vector<std::string>> command_lines = {
      {"--launcher-bootstrap-started"},
      {"--launcher-bootstrap-started", "--launcher-update-token=" + std::string(kToken)},
      {"--launcher-update-token", std::string(kToken)},
  };
  for (const auto& args : command_lines) {
    SCOPED_TRACE(::testing::PrintToString(args));
    bool answered = false;
    const auto outcome = run(args, [&](const update::ProcessIdentity& launch) {
      // The helper's order: the transaction names the launch before the session does.
      write_record("transaction.json", transaction(launch));
      write_record("launcher-session.json", session(launch));
      answered = true;
    });
    EXPECT_TRUE(answered);
    EXPECT_GE(outcome.exit_code, 0);
    EXPECT_THAT(outcome.err, Not(HasSubstr("Launcher update refused")));
  }
}

TEST_F(ContinuationProcess, LauncherThatIsNotTheRecordedOneIsRefused) {
  const fs::path other = target_.parent_path().parent_path() / "Other" / "TarnwhistleLauncher.exe";
  fs::create_directories(other.parent_path());
  testing::write_file(other, "another launcher");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::function<void(const update::ProcessIdentity&)> answer;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"session with another start time",
       {"--launcher-bootstrap-started"},
       [&](const update::ProcessIdentity& launch) {
         write_record("launcher-session.json",
                      session(update::ProcessIdentity{launch.pid, "0000000000000001"}));
       },
       std::string(kSessionIdentityMismatch)},
      {"transaction naming another launch",
       {"--launcher-update-token=" + std::string(kToken)},
       [&](const update::ProcessIdentity& launch) {
         write_record("transaction.json",
                      transaction(update::ProcessIdentity{launch.pid + 1, launch.start}));
         write_record("launcher-session.json", session(launch));
       },
       std::string(kContinuationIdentityMismatch)},
      {"transaction of another update",
       {"--launcher-update-token=" + std::string(32, 'f')},
       [&](const update::ProcessIdentity& launch) {
         write_record("transaction.json", transaction(launch));
         write_record("launcher-session.json", session(launch));
       },
       std::string(kContinuationIdentityMismatch)},
      {"upper-case token", {"--launcher-update-token=" + std::string(32, 'F')}, {},
       "Launcher token refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(bootstrap_ / "launcher-session.json");
    fs::remove(bootstrap_ / "transaction.json");
    const auto outcome = run(c.args, [&](const update::ProcessIdentity& launch) {
      if (c.answer) {
        c.answer(launch);
      }
    });
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_EQ(outcome.err, refusal(c.text));
  }

  // A pointer naming another executable is refused before any wait.
  point_at(other);
  const auto outcome = run({"--launcher-bootstrap-started"}, [](const update::ProcessIdentity&) {});
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_EQ(outcome.err, refusal("Client executable mismatch"));
}

}  // namespace
}  // namespace tarnwhistle::main
