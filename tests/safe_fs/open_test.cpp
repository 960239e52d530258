// The three open modes: regular files only for readers, new files that never overwrite, locks
// that share nothing, all close-on-exec and none blocking.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "safe_fs/safe_fs.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::safe_fs {
namespace {

namespace fs = std::filesystem;
using testing::FailedWith;
using testing::Succeeded;
using testing::TempDir;
using testing::write_file;

// The OS error of a held flock, as every contended open reports it.
constexpr std::string_view kBusy = "Filesystem refused: Resource temporarily unavailable (os error 11)";

bool close_on_exec(const platform::File& file) {
  const int flags = ::fcntl(file.native_handle(), F_GETFD);
  return flags != -1 && (flags & FD_CLOEXEC) != 0;
}

TEST(OpenRegularFile, GivesAReadableCloseOnExecHandle) {
  TempDir dir;
  write_file(dir / "file", "hello");
  auto file = open_regular_file(dir / "file");
  ASSERT_THAT(file, Succeeded());
  EXPECT_TRUE(close_on_exec(*file));
  // Blocking again after the non-blocking open.
  EXPECT_EQ(::fcntl(file->native_handle(), F_GETFL) & O_NONBLOCK, 0);
  std::array<char, 16> buffer{};
  EXPECT_EQ(file->read(buffer).value(), 5u);
  EXPECT_EQ(std::string_view(buffer.data(), 5), "hello");
}

TEST(OpenRegularFile, RefusesFoldersAndFifosWithoutBlocking) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  // No writer ever opens the FIFO: a blocking open would hang the test here.
  EXPECT_THAT(open_regular_file(dir / "fifo"), FailedWith("Regular file required"));
  EXPECT_THAT(read_bounded(dir / "fifo", 4096), FailedWith("Regular file required"));
  EXPECT_THAT(open_regular_file(dir.path()), FailedWith("Regular file required"));
  EXPECT_THAT(read_bounded(dir.path(), 4096), FailedWith("Regular file required"));
}

TEST(OpenRegularFile, FileNamedWithATrailingSeparatorIsRefusedAsTheFileSystemDoes) {
  // "file/" asks for a folder: never the file itself, whichever operation is given it.
  TempDir dir;
  write_file(dir / "file", "hello");
  const fs::path named = dir.path().string() + "/file/";
  constexpr std::string_view kNotFolder = "Filesystem refused: Not a directory (os error 20)";
  EXPECT_THAT(open_regular_file(named), FailedWith(std::string(kNotFolder)));
  EXPECT_THAT(read_bounded(named, 4096), FailedWith(std::string(kNotFolder)));
  // Creating through a folder name is refused by the system in its own words.
  EXPECT_THAT(open_lock_file(named),
              FailedWith("Filesystem refused: Is a directory (os error 21)"));
  EXPECT_THAT(path_exists(named), ::testing::Optional(false));
  // A folder named so is still that folder.
  fs::create_directory(dir / "folder");
  EXPECT_THAT(path_exists(dir.path().string() + "/folder/"), ::testing::Optional(true));
  EXPECT_EQ(testing::read_file(dir / "file"), "hello");
}

TEST(OpenRegularFile, MissingFileIsTheOsError) {
  TempDir dir;
  EXPECT_THAT(open_regular_file(dir / "missing"),
              FailedWith("Filesystem refused: No such file or directory (os error 2)"));
}

TEST(OpenRegularFile, ReadersShareButWritersAndLocksExcludeThem) {
  TempDir dir;
  write_file(dir / "record", "data");
  auto first = open_regular_file(dir / "record");
  ASSERT_THAT(first, Succeeded());
  EXPECT_THAT(open_regular_file(dir / "record"), Succeeded());
  EXPECT_THAT(open_lock_file(dir / "record"), FailedWith(std::string(kBusy)));

  // A file being written cannot be read until its writer closes it.
  auto writer = create_new_file(dir / "new");
  ASSERT_THAT(writer, Succeeded());
  EXPECT_THAT(open_regular_file(dir / "new"), FailedWith(std::string(kBusy)));
  EXPECT_THAT(read_bounded(dir / "new", 10), FailedWith(std::string(kBusy)));
  ASSERT_THAT(writer->write_all("abc"), Succeeded());
  writer->close();
  EXPECT_EQ(read_bounded(dir / "new", 10).value(), "abc");
}

TEST(CreateNewFile, ReaderPollingForTheNameNeverFindsItUnlocked) {
  // A reader that opens the name the instant it appears would, were the lock taken after the
  // creation, hold the file first and make the creation fail, leaving an empty file behind.
  TempDir dir;
  const fs::path path = dir / "new";
  std::atomic<bool> stop = false;
  std::thread reader([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      (void)open_regular_file(path);
    }
  });
  int refused = 0;
  for (int round = 0; round < 10'000; ++round) {
    Result<platform::File> writer = create_new_file(path);
    if (!writer) {
      ++refused;
    }
    writer = fail("closed");
    fs::remove(path);
  }
  stop = true;
  reader.join();
  EXPECT_EQ(refused, 0);
}

TEST(CreateNewFile, NeverOverwritesAnything) {
  TempDir dir;
  write_file(dir / "existing", "keep me");
  fs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  constexpr std::string_view kExists = "Filesystem refused: File exists (os error 17)";
  EXPECT_THAT(create_new_file(dir / "existing"), FailedWith(std::string(kExists)));
  EXPECT_THAT(create_new_file(dir / "folder"), FailedWith(std::string(kExists)));
  EXPECT_THAT(create_new_file(dir / "fifo"), FailedWith(std::string(kExists)));
  EXPECT_THAT(write_new_file(dir / "existing", "other"), FailedWith(std::string(kExists)));
  EXPECT_EQ(testing::read_file(dir / "existing"), "keep me");
}

TEST(CreateNewFile, GivesAnEmptyExclusiveCloseOnExecFile) {
  TempDir dir;
  auto file = create_new_file(dir / "new");
  ASSERT_THAT(file, Succeeded());
  EXPECT_TRUE(close_on_exec(*file));
  EXPECT_EQ(fs::file_size(dir / "new"), 0u);
  EXPECT_THAT(open_lock_file(dir / "new"), FailedWith(std::string(kBusy)));
  EXPECT_THAT(create_new_file(dir / "missing/new"),
              FailedWith("Filesystem refused: No such file or directory (os error 2)"));
}

TEST(WriteNewFile, WritesAllBytesAndReleasesTheFile) {
  TempDir dir;
  std::string bytes(100000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<char>(i * 7);
  }
  ASSERT_THAT(write_new_file(dir / "record", bytes), Succeeded());
  EXPECT_EQ(testing::read_file(dir / "record"), bytes);
  // The handle is closed: the file can be locked now.
  EXPECT_THAT(open_lock_file(dir / "record"), Succeeded());
  // Empty content is a valid new file too.
  ASSERT_THAT(write_new_file(dir / "empty", ""), Succeeded());
  EXPECT_EQ(fs::file_size(dir / "empty"), 0u);
}

TEST(OpenLockFile, CreatesKeepsContentAndExcludesEveryOtherOpen) {
  TempDir dir;
  write_file(dir / "existing.lock", "left by an earlier run");
  {
    auto lock = open_lock_file(dir / "existing.lock");
    ASSERT_THAT(lock, Succeeded());
    EXPECT_TRUE(close_on_exec(*lock));
  }
  EXPECT_EQ(testing::read_file(dir / "existing.lock"), "left by an earlier run");

  auto lock = open_lock_file(dir / "operation.lock");
  ASSERT_THAT(lock, Succeeded());
  EXPECT_TRUE(fs::exists(dir / "operation.lock"));
  // flock belongs to the open file description, so a second open in this process contends.
  EXPECT_THAT(open_lock_file(dir / "operation.lock"), FailedWith(std::string(kBusy)));
  EXPECT_THAT(open_regular_file(dir / "operation.lock"), FailedWith(std::string(kBusy)));
  lock->close();
  EXPECT_THAT(open_lock_file(dir / "operation.lock"), Succeeded());
}

// The child's verdict on its own open_lock_file, as its exit code.
enum ChildOutcome { kChildLocked = 10, kChildBusy = 11, kChildOther = 12 };

int lock_in_child(const fs::path& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    const auto lock = open_lock_file(path);
    ::_exit(lock ? kChildLocked : (lock.error() == kBusy ? kChildBusy : kChildOther));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OpenLockFile, AnotherProcessCannotTakeAHeldLock) {
  TempDir dir;
  const fs::path path = dir / "client.lock";
  {
    auto lock = open_lock_file(path);
    ASSERT_THAT(lock, Succeeded());
    EXPECT_EQ(lock_in_child(path), kChildBusy);
  }
  EXPECT_EQ(lock_in_child(path), kChildLocked);
}

TEST(OpenLockFile, IsReleasedWhenItsHolderDies) {
  TempDir dir;
  const fs::path path = dir / "launcher-update.lock";
  const pid_t child = ::fork();
  if (child == 0) {
    // Exits holding the lock; the kernel releases it.
    auto lock = open_lock_file(path);
    ::_exit(lock ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_THAT(open_lock_file(path), Succeeded());
}

}  // namespace
}  // namespace tarnwhistle::safe_fs
