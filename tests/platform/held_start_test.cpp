// A start held before the executable runs until the caller has recorded the child's identity:
// the hook sees the id and creation time of the process that then runs, a refusal from the hook
// ends the child unstarted, and so does the death of the caller while the child is held, even
// when another process forked by the caller meanwhile still holds the caller's end of the hold.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/open.h"
#include "platform/process.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::platform {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;

// A generous bound for an exit that happens anyway.
constexpr std::chrono::milliseconds kExitBound{60'000};

class HeldStartTest : public ::testing::Test {
 protected:
  HeldStartTest() : shell_(*open_file("/usr/bin/dash", OpenMode::kReadShared)) {}

  // A child that writes "ran" into the marker file once it runs.
  [[nodiscard]] SpawnOptions options() const {
    SpawnOptions spawn;
    spawn.executable = &shell_;
    spawn.arguments = {"dash", "-c", "echo ran > \"$0\"", marker().string()};
    spawn.working_directory = temp_.path();
    return spawn;
  }
  [[nodiscard]] fs::path marker() const { return temp_ / "marker"; }

  testing::TempDir temp_;
  File shell_;
};

TEST_F(HeldStartTest, TheHookRecordsTheIdentityBeforeAnythingRuns) {
  SpawnOptions spawn = options();
  std::uint32_t seen_id = 0;
  std::string seen_start;
  bool ran_before = true;
  spawn.before_start = [&](std::uint32_t id, const std::string& start) -> Status {
    seen_id = id;
    seen_start = start;
    ran_before = fs::exists(marker());
    return {};
  };
  const Result<Process> process = spawn_process(spawn);
  ASSERT_THAT(process, Succeeded());
  EXPECT_FALSE(ran_before);
  EXPECT_EQ(seen_id, process->id());
  const Result<std::string> start = process_start_time(*process);
  if (start) {  // the child may already have ended; then its time is gone with it
    EXPECT_EQ(seen_start, *start);
  }
  EXPECT_EQ(seen_start.size(), 16u);
  ASSERT_THAT(wait_process_exit(*process, kExitBound), ::testing::Optional(true));
  EXPECT_TRUE(fs::exists(marker()));
}

TEST_F(HeldStartTest, ARefusalOfTheHookEndsTheChildUnstarted) {
  SpawnOptions spawn = options();
  std::uint32_t held = 0;
  spawn.before_start = [&](std::uint32_t id, const std::string&) -> Status {
    held = id;
    return fail("Session persistence refused: disk full");
  };
  EXPECT_THAT(spawn_process(spawn), FailedWith("Session persistence refused: disk full"));
  ASSERT_NE(held, 0u);
  // The child was reaped before the start returned, so its absence of output is final.
  EXPECT_FALSE(fs::exists(marker()));
  const Result<std::optional<Process>> gone = open_process(held);
  ASSERT_THAT(gone, Succeeded());
  EXPECT_FALSE(gone->has_value());
}

TEST_F(HeldStartTest, TheChildEndsUnstartedWhenTheCallerDiesWhileHoldingIt) {
  int ids[2];
  ASSERT_EQ(::pipe(ids), 0);
  const pid_t caller = ::fork();
  if (caller == 0) {
    ::close(ids[0]);
    SpawnOptions spawn = options();
    spawn.before_start = [&](std::uint32_t id, const std::string&) -> Status {
      (void)!::write(ids[1], &id, sizeof id);
      ::_exit(0);  // the caller dies between recording the intent and the identity
    };
    (void)spawn_process(spawn);
    ::_exit(1);
  }
  ::close(ids[1]);
  std::uint32_t held = 0;
  ASSERT_EQ(::read(ids[0], &held, sizeof held), static_cast<ssize_t>(sizeof held));
  ::close(ids[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(caller, &status, 0), caller);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The orphaned child ends by itself; wait for that, then it must not have run.
  const Result<std::optional<Process>> child = open_process(held);
  ASSERT_THAT(child, Succeeded());
  if (child->has_value()) {
    EXPECT_THAT(wait_process_exit(**child, kExitBound), ::testing::Optional(true));
  }
  EXPECT_FALSE(fs::exists(marker()));
}

TEST_F(HeldStartTest, TheChildEndsUnstartedWithItsCallerWhileAnotherForkHoldsTheGoAhead) {
  int ids[2];
  ASSERT_EQ(::pipe(ids), 0);
  const pid_t caller = ::fork();
  if (caller == 0) {
    ::close(ids[0]);
    SpawnOptions spawn = options();
    spawn.before_start = [&](std::uint32_t id, const std::string&) -> Status {
      // Another thread of the caller forks meanwhile (a game start, a web process): the copy
      // keeps every descriptor of the caller until it execs, here until the test ends it.
      const pid_t other = ::fork();
      if (other == 0) {
        while (true) ::pause();
      }
      const std::uint32_t both[2] = {id, static_cast<std::uint32_t>(other)};
      (void)!::write(ids[1], both, sizeof both);
      ::_exit(0);
    };
    (void)spawn_process(spawn);
    ::_exit(1);
  }
  ::close(ids[1]);
  std::uint32_t both[2] = {0, 0};
  ASSERT_EQ(::read(ids[0], both, sizeof both), static_cast<ssize_t>(sizeof both));
  ::close(ids[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(caller, &status, 0), caller);
  const Result<std::optional<Process>> child = open_process(both[0]);
  ASSERT_THAT(child, Succeeded());
  if (child->has_value()) {
    EXPECT_THAT(wait_process_exit(**child, kExitBound), ::testing::Optional(true));
  }
  ::kill(static_cast<pid_t>(both[1]), SIGKILL);
  EXPECT_FALSE(fs::exists(marker()));
}

}  // namespace
}  // namespace tarnwhistle::platform
