// Detached starts of launcher-side processes, their identities over their lives (running,
// exited but not reaped, reaped, a reused id), and the bounded exit wait. The test child stands
// in for the launcher and the helper.
#include "update_windows/process_start.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>

#include "safe_fs/safe_fs.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "support/test_child/test_child.h"
#include "update_windows/process_wait.h"

namespace tarnwhistle::update_windows {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// A generous bound for exits that happen anyway; a verdict never waits for it to run out.
constexpr std::chrono::milliseconds kExitsAnyway{60000};

class LauncherProcessTest : public ::testing::Test {
 protected:
  void SetUp() override { launcher_ = testing::install_test_child(temp_ / "app/TarnwhistleLauncher.exe"); }

  // Starts the child with `arguments`; the test ends it.
  LauncherProcess start(std::vector<std::string> arguments) {
    Result<LauncherProcess> started = spawn_launcher_process(launcher_, arguments, 0);
    EXPECT_THAT(started, Succeeded());
    return started ? std::move(*started) : LauncherProcess{};
  }

  static void end(const LauncherProcess& process) {
    ASSERT_EQ(::kill(static_cast<pid_t>(process.pid), SIGKILL), 0);
    EXPECT_THAT(update_windows::wait_process_exit(process.handle, kExitsAnyway), Succeeded());
  }

  testing::TempDir temp_;
  fs::path launcher_;
};

TEST_F(LauncherProcessTest, StartsDetachedWithExactlyItsArgumentsAndNothingOfTheCaller) {
  // A lock the caller holds must stay the caller's alone.
  const Result<platform::File> lock = safe_fs::open_lock_file(temp_ / "launcher-update.lock");
  ASSERT_THAT(lock, Succeeded());
  const std::vector<std::string> arguments = {"--launcher-helper=apply",
                                              "--launcher-token=0123456789abcdef0123456789abcdef",
                                              "two words", "", "--record=" + (temp_ / "record").string(),
                                              "--sleep-ms=forever"};
  const LauncherProcess process = start(arguments);
  EXPECT_EQ(process.start.size(), 16U);
  EXPECT_THAT(verify_process_identity(process, launcher_), Succeeded());

  const auto record = testing::wait_for_record(temp_ / "record");
  ASSERT_TRUE(record.has_value());
  std::vector<std::string> expected = {launcher_.string()};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  EXPECT_THAT(record->arguments, ElementsAreArray(expected));
  EXPECT_EQ(record->working_folder, (temp_ / "app").string());
  EXPECT_TRUE(record->session_leader);
  EXPECT_THAT(record->descriptors, ElementsAre("0 /dev/null", "1 /dev/null", "2 /dev/null"));
  end(process);
}

TEST_F(LauncherProcessTest, RefusesBeforeStartingAnything) {
  fs::create_directory(temp_ / "real");
  fs::create_directory_symlink(temp_ / "real", temp_ / "link");
  testing::install_test_child(temp_ / "real/TarnwhistleLauncher.exe");
  testing::write_file(temp_ / "app/plain.exe", "not executable");
  const std::string with_nul("a\0b", 3);
  const struct {
    fs::path executable;
    std::vector<std::string> arguments;
    std::string_view text;
  } cases[] = {
      {temp_ / "link/TarnwhistleLauncher.exe", {}, "Link/reparse path refused"},
      {launcher_, {"--ok", with_nul}, "Process NUL refused"},
      {"TarnwhistleLauncher.exe", {}, "Launcher cwd unavailable"},
      {temp_ / "app/missing.exe", {},
       "Launcher process creation refused: No such file or directory (os error 2)"},
      {temp_ / "app/plain.exe", {},
       "Launcher process creation refused: Permission denied (os error 13)"},
      {temp_ / "app", {}, "Launcher process creation refused: Permission denied (os error 13)"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(spawn_launcher_process(c.executable, c.arguments, kCreateNoWindow),
                FailedWith(c.text))
        << c.executable;
  }
}

TEST_F(LauncherProcessTest, IdentityOfALiveChildAndOfNamesThatDoNotFitIt) {
  const LauncherProcess process = start({"--sleep-ms=forever"});
  const auto opened = open_process_by_identity(process.pid, process.start, launcher_);
  ASSERT_THAT(opened, Succeeded());
  ASSERT_TRUE(opened->has_value());
  EXPECT_EQ(update_windows::process_running((*opened)->handle), true);

  std::string other_start = process.start;
  other_start.back() = other_start.back() == '0' ? '1' : '0';
  std::string upper = process.start;
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  testing::write_file(temp_ / "app/Other.exe", "x");
  const struct {
    std::string start;
    fs::path image;
    std::string_view text;
  } cases[] = {
      // The id reused by a process started at another time.
      {other_start, launcher_, "Launcher process time mismatch"},
      {"ffffffffffffffff", launcher_, "Launcher process time mismatch"},
      {upper, launcher_, upper == process.start ? "" : "Launcher process time mismatch"},
      {process.start, temp_ / "app/Other.exe", "Client executable mismatch"},
  };
  for (const auto& c : cases) {
    if (c.text.empty()) {
      continue;  // a start text of digits only has no upper case
    }
    EXPECT_THAT(open_process_by_identity(process.pid, c.start, c.image), FailedWith(c.text))
        << c.start << " " << c.image;
  }
  end(process);
}

TEST_F(LauncherProcessTest, AnExitedChildIsNotRunningWhetherReapedOrNot) {
  LauncherProcess process = start({"--wait-file=" + (temp_ / "go").string(), "--exit=3"});
  testing::write_file(temp_ / "go", "");
  ASSERT_THAT(update_windows::wait_process_exit(process.handle, kExitsAnyway), Succeeded());
  // Exited, not yet reaped: a zombie still has its id, and is not running.
  EXPECT_EQ(update_windows::process_running(process.handle), false);
  EXPECT_THAT(verify_process_identity(process, launcher_),
              FailedWith("Launcher process already exited"));
  auto opened = open_process_by_identity(process.pid, process.start, launcher_);
  ASSERT_THAT(opened, Succeeded());
  EXPECT_FALSE(opened->has_value());
  // Closing the handle reaps it; the id then names nothing.
  const std::uint32_t pid = process.pid;
  process.handle.close();
  opened = open_process_by_identity(pid, process.start, launcher_);
  ASSERT_THAT(opened, Succeeded());
  EXPECT_FALSE(opened->has_value());
}

TEST_F(LauncherProcessTest, ExitWaitEndsAtTheExitOrGivesUpLeavingTheProcessRunning) {
  const LauncherProcess exits = start({"--wait-file=" + (temp_ / "go").string()});
  testing::write_file(temp_ / "go", "");
  EXPECT_THAT(update_windows::wait_process_exit(exits.handle), Succeeded());

  const LauncherProcess stays = start({"--sleep-ms=forever"});
  EXPECT_THAT(update_windows::wait_process_exit(stays.handle, std::chrono::milliseconds(20)),
              FailedWith("Launcher process exit timeout"));
  EXPECT_EQ(update_windows::process_running(stays.handle), true);
  end(stays);

  EXPECT_THAT(update_windows::wait_process_exit(platform::Process{}), FailedWith("Launcher process exit timeout"));
}

TEST(WidePathTest, RefusesOnlyNul) {
  EXPECT_EQ(wide_path("C:/Programs/Tarnwhistle Launcher/é.exe"),
            "C:/Programs/Tarnwhistle Launcher/é.exe");
  EXPECT_THAT(wide_path(std::string_view("a\0", 2)), FailedWith("Process NUL refused"));
}

}  // namespace
}  // namespace tarnwhistle::update_windows
