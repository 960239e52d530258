// Starting the fake game client and checking it, its image and its inherited lock.
#include "launch/client_process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "launch/client_lock.h"
#include "launch/session_fixture.h"
#include "platform/lock_probe.h"
#include "platform/open.h"
#include "safe_fs/safe_fs.h"
#include "support/fake_game_client/fake_client.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::launch {
namespace {

using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;

class ClientProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    executable_path_ = client_executable_path(root(), kActive);
    testing::install_fake_client(executable_path_.parent_path());
    control_.set_report(temp_ / "report.txt");
  }

  void TearDown() override {
    // Clients run on after their handles are dropped; the tests end them.
    if (const auto report = testing::read_report(temp_ / "report.txt")) {
      testing::kill_process(report->pid);
    }
  }

  [[nodiscard]] const std::filesystem::path& root() const { return temp_.path(); }
  [[nodiscard]] std::filesystem::path ack_path() const { return root() / "client-ack.json"; }

  Result<ClientProcess> start(std::string_view challenge = kChallenge) {
    Result<platform::File> lock = safe_fs::open_lock_file(root() / "client.lock");
    EXPECT_THAT(lock, Succeeded());
    if (!lock) {
      return fail("client.lock busy");
    }
    Result<platform::File> executable = safe_fs::open_regular_file(executable_path_);
    EXPECT_THAT(executable, Succeeded());
    return start_client(std::move(*lock), executable_path_, *executable, ack_path(), challenge);
  }

  // Polls a check until it fails, for faults the client commits on its own time.
  template <class Check>
  static Status wait_for_failure(Check check) {
    Status status = check();
    for (int i = 0; i < 1000 && status; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      status = check();
    }
    return status;
  }

  testing::TempDir temp_;
  testing::FakeClientControl control_;
  std::filesystem::path executable_path_;
};

TEST_F(ClientProcessTest, StartedClientRunsHoldsTheLockAndAcknowledges) {
  Result<ClientProcess> client = start();
  ASSERT_THAT(client, Succeeded());
  EXPECT_NE(client->pid, 0u);
  EXPECT_EQ(client->image, executable_path_);
  EXPECT_EQ(client->start.size(), 16u);
  EXPECT_THAT(check_client_process(*client), Succeeded());
  EXPECT_THAT(check_lock_retained(root()), Succeeded());

  const auto report = testing::wait_for_report(temp_ / "report.txt");
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->pid, client->pid);
  EXPECT_THAT(report->arguments,
              ::testing::ElementsAre(executable_path_.string(), "--",
                                     "--launcher-session=" + ack_path().string(),
                                     "--launcher-challenge=" + std::string(kChallenge)));
  EXPECT_EQ(report->working_folder, executable_path_.parent_path().string());
  EXPECT_THAT(report->descriptors, ::testing::ElementsAre(0, 1, 2, 3));
  ASSERT_TRUE(testing::wait_for_file(ack_path()));
  EXPECT_THAT(testing::read_file(ack_path()),
              ::testing::HasSubstr("\"pid\":" + std::to_string(client->pid)));

  // Dropping the record closes the handle only: the client keeps running and holding the lock.
  client = fail("dropped");
  EXPECT_THAT(check_lock_retained(root()), Succeeded());
}

TEST_F(ClientProcessTest, ClientThatExitsFailsTheCheck) {
  control_.set_modes("exit-after-ack");
  control_.set_ack_delay_ms(300);
  const Result<ClientProcess> client = start();
  ASSERT_THAT(client, Succeeded());
  EXPECT_THAT(wait_for_failure([&] { return check_client_process(*client); }),
              FailedWith("Client process exited or unavailable"));
  // The exit is seen from its first step on; the client's handles close a moment later.
  EXPECT_THAT(wait_for_failure([&] { return check_lock_retained(root()); }),
              FailedWith("Client did not retain inherited lock"));
}

TEST_F(ClientProcessTest, ClientHalfWayThroughItsExitFailsAsExited) {
  // The main thread ends and its image goes, while the handle does not show the exit yet: the
  // state a client passes through on every exit, held here for as long as the test needs.
  control_.set_modes("main-thread-exit");
  control_.set_hold_file(temp_ / "go");
  const Result<ClientProcess> client = start();
  ASSERT_THAT(client, Succeeded());
  testing::write_file(temp_ / "go", "");
  ASSERT_TRUE(testing::wait_for_file(ack_path()));
  EXPECT_THAT(wait_for_failure([&] { return check_client_process(*client); }),
              FailedWith("Client process exited or unavailable"));
  EXPECT_TRUE(platform::process_running(client->process).value_or(false));
}

TEST_F(ClientProcessTest, ClientThatExitsIsReportedAsExitedAtEveryInstant) {
  // Polled without pause through the whole exit, every failing check names the exit, never
  // the image or time read that the exit made fail; the start's own check may already meet it.
  control_.set_modes("exit-after-ack");
  for (int round = 0; round < 10; ++round) {
    // The client ends by itself; the deadline only stops a broken run.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The previous client gives up client.lock only at the end of its exit.
    // (No client.lock yet before the first round.)
    while (platform::probe_lock(root() / "client.lock").value_or(platform::LockState::kFree) ==
               platform::LockState::kHeld &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::filesystem::remove(ack_path());
    const Result<ClientProcess> client = start();
    Status status = client ? check_client_process(*client) : Status(fail(client.error()));
    while (status && std::chrono::steady_clock::now() < give_up) {
      status = check_client_process(*client);
    }
    EXPECT_THAT(status, FailedWith("Client process exited or unavailable")) << "round " << round;
  }
}

TEST_F(ClientProcessTest, ClientThatClosesTheLockFailsTheLockCheck) {
  control_.set_modes("close-lock");
  const Result<ClientProcess> client = start();
  ASSERT_THAT(client, Succeeded());
  EXPECT_THAT(wait_for_failure([&] { return check_lock_retained(root()); }),
              FailedWith("Client did not retain inherited lock"));
  EXPECT_THAT(check_client_process(*client), Succeeded());
}

TEST_F(ClientProcessTest, RefusalBeforeTheStartClosesTheLockAndStartsNothing) {
  EXPECT_THAT(start("0123456789ABCDEF0123456789abcdef"), FailedWith("Invalid version reference"));
  EXPECT_THAT(check_lock_retained(root()), FailedWith("Client did not retain inherited lock"));
  EXPECT_FALSE(std::filesystem::exists(temp_ / "report.txt"));
}

TEST_F(ClientProcessTest, ExecutableThatCannotRunIsACreationRefusal) {
  std::filesystem::permissions(executable_path_, std::filesystem::perms(0644));
  EXPECT_THAT(start(), FailedWith("Client creation refused: Permission denied (os error 13)"));
  EXPECT_THAT(check_lock_retained(root()), FailedWith("Client did not retain inherited lock"));
}

TEST_F(ClientProcessTest, ReplacedExecutableRunsAsOpenedAndFailsAsMismatch) {
  Result<platform::File> lock = safe_fs::open_lock_file(root() / "client.lock");
  ASSERT_THAT(lock, Succeeded());
  Result<platform::File> executable = safe_fs::open_regular_file(executable_path_);
  ASSERT_THAT(executable, Succeeded());
  testing::write_file(temp_ / "other.exe", "not the client");
  std::filesystem::rename(temp_ / "other.exe", executable_path_);
  EXPECT_THAT(start_client(std::move(*lock), executable_path_, *executable, ack_path(), kChallenge),
              FailedWith("Client executable mismatch"));
  // What ran is the opened client, which holds the lock; nothing ended it.
  EXPECT_TRUE(testing::wait_for_report(temp_ / "report.txt").has_value());
  EXPECT_THAT(check_lock_retained(root()), Succeeded());
}

TEST_F(ClientProcessTest, ExecutableWithoutFolderIsRefused) {
  Result<platform::File> lock = safe_fs::open_lock_file(root() / "client.lock");
  ASSERT_THAT(lock, Succeeded());
  Result<platform::File> executable = safe_fs::open_regular_file(executable_path_);
  ASSERT_THAT(executable, Succeeded());
  EXPECT_THAT(
      start_client(std::move(*lock), "Tarnwhistle.exe", *executable, ack_path(), kChallenge),
      FailedWith("Client directory absent"));
}

TEST(ClientLockTest, MissingOrLinkedLockFileIsRefused) {
  const testing::TempDir root;
  EXPECT_THAT(check_lock_retained(root.path()),
              FailedWith("Client lock inspection refused: No such file or directory (os error 2)"));
  EXPECT_FALSE(std::filesystem::exists(root / "client.lock"));
  testing::write_file(root / "real.lock", "");
  std::filesystem::create_symlink(root / "real.lock", root / "client.lock");
  EXPECT_THAT(check_lock_retained(root.path()), FailedWith("Link/reparse path refused"));
}

TEST(ClientLockTest, AnyOtherHolderCountsAsRetained) {
  const testing::TempDir root;
  Result<platform::File> held = safe_fs::open_lock_file(root / "client.lock");
  ASSERT_THAT(held, Succeeded());
  EXPECT_THAT(check_lock_retained(root.path()), Succeeded());
  held->close();
  EXPECT_THAT(check_lock_retained(root.path()), FailedWith("Client did not retain inherited lock"));
}

}  // namespace
}  // namespace tarnwhistle::launch
