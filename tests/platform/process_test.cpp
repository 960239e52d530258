// The process layer against real children: the fake game client is started, watched, identified
// and ended.
#include "platform/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/prctl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/hex.h"
#include "platform/lock_probe.h"
#include "platform/open.h"
#include "support/fake_game_client/fake_client.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::platform {
namespace {

using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;
using ::testing::ElementsAre;

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    executable_path_ = testing::install_fake_client(temp_ / "payload");
    lock_path_ = temp_ / "client.lock";
    control_.set_report(temp_ / "report.txt");
  }

  // Starts the fake client from an open handle of its executable with client.lock inherited.
  Result<Process> spawn() {
    Result<File> program = open_file(executable_path_, OpenMode::kReadShared);
    EXPECT_THAT(program, Succeeded());
    return spawn_from(*program);
  }

  Result<Process> spawn_from(const File& program) {
    Result<File> lock = open_file(lock_path_, OpenMode::kLock);
    EXPECT_THAT(lock, Succeeded());
    Result<Process> process =
        spawn_process(testing::fake_client_spawn(executable_path_, program, *lock, ack_path()));
    if (process) {
      started_.push_back(process->id());
    }
    return process;
  }

  // Polls the child until it exited; a child outside the test's control has no clock to inject.
  static bool wait_exit(const Process& process) {
    for (int i = 0; i < 1000; ++i) {
      const Result<bool> running = process_running(process);
      if (running && !*running) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  void TearDown() override {
    for (const std::uint32_t pid : started_) {
      testing::kill_process(pid);
    }
  }

  [[nodiscard]] std::filesystem::path ack_path() const { return temp_ / "client-ack.json"; }

  testing::TempDir temp_;
  testing::FakeClientControl control_;
  std::filesystem::path executable_path_;
  std::filesystem::path lock_path_;
  std::vector<std::uint32_t> started_;
};

TEST_F(ProcessTest, ChildGetsArgumentsFolderAndOnlyTheInheritedLock) {
  const Result<Process> process = spawn();
  ASSERT_THAT(process, Succeeded());
  const auto report = testing::wait_for_report(temp_ / "report.txt");
  ASSERT_TRUE(report.has_value());
  EXPECT_THAT(
      report->arguments,
      ElementsAre(executable_path_.string(), "--", "--launcher-session=" + ack_path().string(),
                  "--launcher-challenge=" + std::string(testing::kFakeChallenge)));
  EXPECT_EQ(report->working_folder, executable_path_.parent_path().string());
  EXPECT_EQ(report->pid, process->id());
  // Standard streams, the lock at 3, and none of the launcher's other descriptors (the open
  // executable, the test's own files, the start's pipes).
  EXPECT_THAT(report->descriptors, ElementsAre(0, 1, 2, 3));
  // The parent closed its handles when spawn's scope ended: the child alone holds the lock.
  EXPECT_THAT(probe_lock(lock_path_), ::testing::Optional(LockState::kHeld));
  EXPECT_THAT(process_running(*process), ::testing::Optional(true));
}

TEST_F(ProcessTest, LockIsFreeOnceTheChildEnds) {
  Result<Process> process = spawn();
  ASSERT_THAT(process, Succeeded());
  ASSERT_TRUE(testing::wait_for_file(ack_path()));
  testing::kill_process(process->id());
  ASSERT_TRUE(wait_exit(*process));
  EXPECT_THAT(probe_lock(lock_path_), ::testing::Optional(LockState::kFree));
  // A free probe took and released the lock: the next probe finds it free again.
  EXPECT_THAT(probe_lock(lock_path_), ::testing::Optional(LockState::kFree));
}

TEST_F(ProcessTest, ExecFailureIsTheStartsError) {
  std::filesystem::permissions(executable_path_, std::filesystem::perms(0644));
  EXPECT_THAT(spawn(), FailedWith("Permission denied (os error 13)"));
  // The failed child was reaped and never held the lock past its end.
  EXPECT_THAT(probe_lock(lock_path_), ::testing::Optional(LockState::kFree));
}

TEST_F(ProcessTest, RunsTheOpenedFileEvenWhenThePathIsReplaced) {
  Result<File> executable = open_file(executable_path_, OpenMode::kReadShared);
  ASSERT_THAT(executable, Succeeded());
  // Another file takes the name after the open: the start must still run the opened one.
  testing::write_file(temp_ / "other.exe", "#!/bin/sh\nexit 9\n");
  std::filesystem::permissions(temp_ / "other.exe", std::filesystem::perms(0755));
  std::filesystem::rename(temp_ / "other.exe", executable_path_);
  const Result<Process> process = spawn_from(*executable);
  ASSERT_THAT(process, Succeeded());
  EXPECT_TRUE(testing::wait_for_report(temp_ / "report.txt").has_value());
  const Result<ProcessImage> image = process_image_path(*process);
  ASSERT_THAT(image, Succeeded());
  EXPECT_EQ(image->path, executable_path_);
  EXPECT_TRUE(image->unlinked);
}

TEST_F(ProcessTest, IdentityOfAChildIsStableAndItsImageIsTheExecutable) {
  const Result<Process> process = spawn();
  ASSERT_THAT(process, Succeeded());
  const Result<std::string> first = process_start_time(*process);
  ASSERT_THAT(first, Succeeded());
  EXPECT_TRUE(is_lower_hex(*first, 16)) << *first;
  EXPECT_EQ(process_start_time(*process), first);
  const Result<std::string> mine = process_start_time(*current_process());
  ASSERT_THAT(mine, Succeeded());
  EXPECT_GE(*first, *mine);  // equal-length hex compares like the numbers
  const Result<ProcessImage> image = process_image_path(*process);
  ASSERT_THAT(image, Succeeded());
  EXPECT_EQ(image->path, executable_path_);
  EXPECT_FALSE(image->unlinked);

  // The same process opened by id has the same identity.
  const auto opened = open_process(process->id());
  ASSERT_THAT(opened, Succeeded());
  ASSERT_TRUE(opened->has_value());
  EXPECT_EQ(process_start_time(**opened), first);
}

TEST_F(ProcessTest, StartTimeReadsPastParenthesesInTheCommandName) {
  // The command name sits in parentheses in /proc/<pid>/stat and may hold ") (" itself.
  const std::filesystem::path odd = executable_path_.parent_path() / "a) b (c";
  std::filesystem::copy_file(executable_path_, odd);
  executable_path_ = odd;
  const Result<Process> process = spawn();
  ASSERT_THAT(process, Succeeded());
  const Result<std::string> start = process_start_time(*process);
  ASSERT_THAT(start, Succeeded());
  EXPECT_TRUE(is_lower_hex(*start, 16)) << *start;
  EXPECT_GE(*start, *process_start_time(*current_process()));
}

TEST(ProcessNameTest, StartTimeIgnoresWhatAProcessCallsItself) {
  // Any process may rename itself, so a process that reused a recorded id can plant a name that
  // imitates the fields after it. The name is this test's main thread's, which /proc/<pid>/stat
  // shows; the kernel names a started child after its file only on recent kernels.
  const Result<std::string> before = process_start_time(*current_process());
  ASSERT_THAT(before, Succeeded());
  char name[16] = {};
  ASSERT_EQ(::prctl(PR_GET_NAME, name), 0);
  ASSERT_EQ(::prctl(PR_SET_NAME, "x) S 1 2 (3) 4"), 0);
  const Result<std::string> renamed = process_start_time(*current_process());
  ASSERT_EQ(::prctl(PR_SET_NAME, name), 0);
  EXPECT_EQ(renamed, before);
}

TEST_F(ProcessTest, ExitedProcessIsNotRunningAndAbsentOnceReaped) {
  control_.set_modes("exit-after-ack");
  std::uint32_t pid = 0;
  {
    Result<Process> process = spawn();
    ASSERT_THAT(process, Succeeded());
    pid = process->id();
    ASSERT_TRUE(wait_exit(*process));
    EXPECT_THAT(process_running(*process), ::testing::Optional(false));
    // Dropping the handle of an exited child reaps it.
  }
  const auto opened = open_process(pid);
  ASSERT_THAT(opened, Succeeded());
  EXPECT_FALSE(opened->has_value());
}

TEST_F(ProcessTest, ExitingIsSeenFromTheStartOfTheExitOn) {
  const Result<Process> self = current_process();
  ASSERT_THAT(self, Succeeded());
  EXPECT_THAT(process_exiting(*self), ::testing::Optional(false));

  // A child whose main thread has ended while another thread holds the process: its handle
  // still shows it running, its image is gone, and it counts as exiting.
  control_.set_modes("main-thread-exit");
  Result<Process> halfway = spawn();
  ASSERT_THAT(halfway, Succeeded());
  for (int i = 0; i < 1000 && process_image_path(*halfway); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_THAT(process_image_path(*halfway), FailedWith("No such file or directory (os error 2)"));
  EXPECT_THAT(process_running(*halfway), ::testing::Optional(true));
  EXPECT_THAT(process_exiting(*halfway), ::testing::Optional(true));

  // Ended whole: its handle shows it, and the /proc entry goes once it is reaped.
  testing::kill_process(halfway->id());
  ASSERT_TRUE(wait_exit(*halfway));
  EXPECT_THAT(process_exiting(*halfway), ::testing::Optional(true));
}

TEST(ProcessOpenTest, IdsNoProcessCanHaveAreAbsent) {
  for (const std::uint32_t pid : {0u, 0x7fffffffu, 0x80000000u, 0xffffffffu}) {
    const auto opened = open_process(pid);
    ASSERT_THAT(opened, Succeeded());
    EXPECT_FALSE(opened->has_value()) << pid;
  }
}

TEST(ProcessOpenTest, ThreadIdIsNoProcess) {
  // Thread ids share the number space of process ids, so a recorded id may now name a thread of
  // some process. No process has that id: it is absent, as on Windows, not a failed open.
  std::atomic<pid_t> thread_id = 0;
  std::atomic<bool> done = false;
  std::thread thread([&] {
    thread_id = ::gettid();
    thread_id.notify_one();
    done.wait(false);
  });
  thread_id.wait(0);
  const auto opened = open_process(static_cast<std::uint32_t>(thread_id.load()));
  done = true;
  done.notify_one();
  thread.join();
  ASSERT_THAT(opened, Succeeded());
  EXPECT_FALSE(opened->has_value());
}

TEST(ProcessOpenTest, ClosedHandleIsNotARunningProcess) {
  Result<Process> self = current_process();
  ASSERT_THAT(self, Succeeded());
  self->close();
  EXPECT_THAT(process_running(*self), FailedWith("Bad file descriptor (os error 9)"));
  EXPECT_THAT(process_running(Process()), FailedWith("Bad file descriptor (os error 9)"));
}

TEST(ProcessOpenTest, CurrentProcessRuns) {
  const Result<Process> self = current_process();
  ASSERT_THAT(self, Succeeded());
  EXPECT_EQ(self->id(), current_process_id());
  EXPECT_THAT(process_running(*self), ::testing::Optional(true));
  const Result<ProcessImage> image = process_image_path(*self);
  ASSERT_THAT(image, Succeeded());
  EXPECT_TRUE(image->path.is_absolute());
}

TEST(LockProbeTest, MissingFileIsAnError) {
  const testing::TempDir temp;
  EXPECT_THAT(probe_lock(temp / "client.lock"),
              FailedWith("No such file or directory (os error 2)"));
  EXPECT_FALSE(std::filesystem::exists(temp / "client.lock"));
}

TEST(LockProbeTest, HeldByAnotherHandleOfThisProcess) {
  const testing::TempDir temp;
  Result<File> lock = open_file(temp / "client.lock", OpenMode::kLock);
  ASSERT_THAT(lock, Succeeded());
  EXPECT_THAT(probe_lock(temp / "client.lock"), ::testing::Optional(LockState::kHeld));
  lock->close();
  EXPECT_THAT(probe_lock(temp / "client.lock"), ::testing::Optional(LockState::kFree));
}

TEST(LockProbeTest, LinkIsRefused) {
  const testing::TempDir temp;
  testing::write_file(temp / "real.lock", "");
  std::filesystem::create_symlink(temp / "real.lock", temp / "client.lock");
  EXPECT_THAT(probe_lock(temp / "client.lock"),
              FailedWith("Too many levels of symbolic links (os error 40)"));
}

}  // namespace
}  // namespace tarnwhistle::platform
