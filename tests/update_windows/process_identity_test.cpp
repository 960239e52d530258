// Opening recorded processes by identity: the test process itself and a fake client stand in
// for launchers.
#include "update_windows/process_identity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

#include "platform/open.h"
#include "support/fake_game_client/fake_client.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::update_windows {
namespace {

using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;

class ProcessIdentityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Result<platform::Process> self = platform::current_process();
    ASSERT_THAT(self, Succeeded());
    const auto image = platform::process_image_path(*self);
    ASSERT_THAT(image, Succeeded());
    own_executable_ = image->path;
    const auto start = platform::process_start_time(*self);
    ASSERT_THAT(start, Succeeded());
    own_start_ = *start;
    pid_ = platform::current_process_id();
  }

  std::filesystem::path own_executable_;
  std::string own_start_;
  std::uint32_t pid_ = 0;
};

TEST_F(ProcessIdentityTest, CurrentIdentityNeedsTheOwnExecutable) {
  const auto identity = current_process_identity(own_executable_);
  ASSERT_THAT(identity, Succeeded());
  EXPECT_EQ(*identity, (update::ProcessIdentity{pid_, own_start_}));
  const testing::TempDir temp;
  testing::write_file(temp / "other.exe", "x");
  EXPECT_THAT(current_process_identity(temp / "other.exe"),
              FailedWith("Client executable mismatch"));
}

TEST_F(ProcessIdentityTest, OpensTheLiveProcessOfTheRecordedIdentity) {
  const auto opened = open_process_by_identity(pid_, own_start_, own_executable_);
  ASSERT_THAT(opened, Succeeded());
  ASSERT_TRUE(opened->has_value());
  EXPECT_EQ((*opened)->pid, pid_);
  EXPECT_EQ((*opened)->start, own_start_);
  EXPECT_THAT(verify_process_identity(**opened, own_executable_), Succeeded());
}

TEST_F(ProcessIdentityTest, MalformedIdentitiesAreRefusedBeforeAnyOpen) {
  const struct {
    std::uint32_t pid;
    std::string_view start;
  } cases[] = {{0, "0000000000000001"},
               {pid_, "000000000000001"},
               {pid_, "00000000000000001"},
               {pid_, "000000000000000g"},
               {pid_, ""}};
  for (const auto& c : cases) {
    EXPECT_THAT(open_process_by_identity(c.pid, c.start, own_executable_),
                FailedWith("Launcher process identity malformed"))
        << c.pid << " " << c.start;
  }
}

TEST_F(ProcessIdentityTest, AnotherStartOrImageIsAnErrorNotAbsence) {
  // The same id with another creation time: a process that reused the id.
  std::string other_start = own_start_;
  other_start.back() = other_start.back() == '0' ? '1' : '0';
  EXPECT_THAT(open_process_by_identity(pid_, other_start, own_executable_),
              FailedWith("Launcher process time mismatch"));
  // A record in upper case passes the form check and never matches.
  std::string upper = own_start_;
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (upper != own_start_) {
    EXPECT_THAT(open_process_by_identity(pid_, upper, own_executable_),
                FailedWith("Launcher process time mismatch"));
  }
  const testing::TempDir temp;
  testing::write_file(temp / "other.exe", "x");
  EXPECT_THAT(open_process_by_identity(pid_, own_start_, temp / "other.exe"),
              FailedWith("Client executable mismatch"));
}

TEST_F(ProcessIdentityTest, NoSuchProcessIsAbsent) {
  const auto opened = open_process_by_identity(0x7ffffffe, own_start_, own_executable_);
  ASSERT_THAT(opened, Succeeded());
  EXPECT_FALSE(opened->has_value());
}

// The fake client started with `modes`, from `executable`, holding <folder>/client.lock.
Result<platform::Process> start_fake_client(const std::filesystem::path& folder,
                                            const std::filesystem::path& executable,
                                            const std::string& modes) {
  testing::FakeClientControl control;
  control.set_modes(modes);
  Result<platform::File> program = platform::open_file(executable, platform::OpenMode::kReadShared);
  EXPECT_THAT(program, Succeeded());
  Result<platform::File> lock =
      platform::open_file(folder / "client.lock", platform::OpenMode::kLock);
  EXPECT_THAT(lock, Succeeded());
  if (!program || !lock) {
    return fail("fake client not started");
  }
  return platform::spawn_process(
      testing::fake_client_spawn(executable, *program, *lock, folder / "client-ack.json"));
}

TEST_F(ProcessIdentityTest, ExitedProcessIsAbsent) {
  const testing::TempDir temp;
  const std::filesystem::path executable = testing::install_fake_client(temp / "payload");
  const Result<platform::Process> child =
      start_fake_client(temp.path(), executable, "exit-after-ack");
  ASSERT_THAT(child, Succeeded());
  const auto start = platform::process_start_time(*child);
  ASSERT_THAT(start, Succeeded());
  // Polls a process outside the test's control: there is no clock to inject.
  for (int i = 0; i < 1000 && platform::process_running(*child).value_or(false); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Exited but not yet reaped by this parent: still absent, not an error.
  const auto opened = open_process_by_identity(child->id(), *start, executable);
  ASSERT_THAT(opened, Succeeded());
  EXPECT_FALSE(opened->has_value());
}

TEST_F(ProcessIdentityTest, ProcessHalfWayThroughItsExitHasExited) {
  // Its main thread has ended and its image is gone, while its handle does not show the exit
  // yet: every process passes through this on its way out.
  const testing::TempDir temp;
  const std::filesystem::path executable = testing::install_fake_client(temp / "payload");
  Result<platform::Process> child = start_fake_client(temp.path(), executable, "main-thread-exit");
  ASSERT_THAT(child, Succeeded());
  const std::uint32_t pid = child->id();
  const auto start = platform::process_start_time(*child);
  ASSERT_THAT(start, Succeeded());
  for (int i = 0; i < 1000 && platform::process_image_path(*child); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const LauncherProcess process{pid, *start, std::move(*child)};
  EXPECT_THAT(verify_process_identity(process, executable),
              FailedWith("Launcher process already exited"));
  const auto opened = open_process_by_identity(pid, *start, executable);
  testing::kill_process(pid);
  ASSERT_THAT(opened, Succeeded());
  EXPECT_FALSE(opened->has_value());
}

}  // namespace
}  // namespace tarnwhistle::update_windows
