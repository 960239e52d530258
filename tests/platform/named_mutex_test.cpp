// The named mutex within one process and across real processes: exclusion, release, a dead
// owner's mutex taken as abandoned, and the private folder and file it lives in.
#include "platform/named_mutex.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/open.h"
#include "platform/process.h"
#include "support/mutex_holder.h"
#include "support/result_matchers.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace tarnwhistle::platform {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::MutexHolder;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;

// With its "Global\" prefix dropped, this name gives the lock file
// TarnwhistleLauncherNews-test.lock, which the release test looks for in the lock folder.
constexpr std::string_view kName = "Global\\TarnwhistleLauncherNews-test";

class NamedMutexTest : public ::testing::Test {
 protected:
  // Each test gets its own runtime folder, so its lock folder, runtime_/tarnwhistle, starts empty
  // and no other test's or run's locks share it.
  void SetUp() override { env_.set("XDG_RUNTIME_DIR", runtime_.path().string()); }

  [[nodiscard]] fs::path lock_folder() const { return runtime_ / "tarnwhistle"; }

  testing::TempDir runtime_;
  testing::ScopedEnv env_;
};

TEST_F(NamedMutexTest, NamesMapToOneLockFileEachAndBadNamesAreRefused) {
  struct Case {
    std::string name;
    std::optional<std::string> file;  // nothing: refused
  };
  // A leading "Global\" or "Local\" is dropped and ".lock" added to the rest. Refused are: a
  // backslash anywhere else, a slash, an empty name or one left empty by the prefix, a leading
  // dot, and an embedded NUL (the length 8 keeps it in the string). 200 characters pass and 201 do
  // not.
  const std::vector<Case> cases = {
      {"Global\\TarnwhistleLauncherNews-ab", "TarnwhistleLauncherNews-ab.lock"},
      {"Local\\plain", "plain.lock"},
      {"plain", "plain.lock"},
      {"back\\slash", std::nullopt},
      {"a/b", std::nullopt},
      {"", std::nullopt},
      {"Global\\", std::nullopt},
      {".hidden", std::nullopt},
      {std::string("nul\0byte", 8), std::nullopt},
      {std::string(200, 'n'), std::string(200, 'n') + ".lock"},
      {std::string(201, 'n'), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<NamedMutex> mutex = NamedMutex::open(c.name);
    if (c.file) {
      ASSERT_THAT(mutex, Succeeded());
      EXPECT_TRUE(fs::is_regular_file(lock_folder() / *c.file));
    } else {
      // Every refused name fails the same way, with EINVAL, whatever the reason.
      EXPECT_THAT(mutex, FailedWith("Invalid argument (os error 22)"));
    }
  }
}

TEST_F(NamedMutexTest, TwoHoldersInOneProcessExcludeEachOtherUntilReleased) {
  Result<NamedMutex> first = NamedMutex::open(kName);
  Result<NamedMutex> second = NamedMutex::open(kName);
  ASSERT_THAT(first, Succeeded());
  ASSERT_THAT(second, Succeeded());

  EXPECT_EQ(first->try_lock(), MutexWait::kOwned);
  EXPECT_TRUE(first->owned());
  // A holder that already owns the mutex gets kOwned again rather than kBusy.
  EXPECT_EQ(first->try_lock(), MutexWait::kOwned) << "the owner takes it again";
  EXPECT_EQ(second->try_lock(), MutexWait::kBusy);
  EXPECT_FALSE(second->owned());

  first->unlock();
  EXPECT_FALSE(first->owned());
  // After an explicit unlock the next taker sees kOwned, not kAbandoned.
  EXPECT_EQ(second->try_lock(), MutexWait::kOwned) << "a release is not an abandonment";
  EXPECT_EQ(first->try_lock(), MutexWait::kBusy);

  // Dropping the owner releases it too, and the file stays.
  { NamedMutex gone = std::move(*second); }
  // Destroying the owning holder freed the mutex, so first takes it again, and the lock file is
  // left in place.
  EXPECT_EQ(first->try_lock(), MutexWait::kOwned);
  EXPECT_TRUE(fs::exists(lock_folder() / "TarnwhistleLauncherNews-test.lock"));
}

TEST_F(NamedMutexTest, AnotherProcessHoldingItMakesItBusyAndItsReleaseFreesIt) {
  // The child process takes the mutex and reports the outcome. With "release" it unlocks before
  // ending once finished.
  MutexHolder holder(kName, "release");
  ASSERT_EQ(holder.outcome(), "owned");

  Result<NamedMutex> mutex = NamedMutex::open(kName);
  ASSERT_THAT(mutex, Succeeded());
  EXPECT_EQ(mutex->try_lock(), MutexWait::kBusy);
  {
    // A second process is refused just as this one is, and finish lets it end while this test
    // still holds its handle.
    MutexHolder second(kName, "release");
    EXPECT_EQ(second.outcome(), "busy");
    second.finish();
  }

  // The holder released before ending, so this process gets kOwned, not kAbandoned.
  holder.finish();
  EXPECT_EQ(mutex->try_lock(), MutexWait::kOwned);
  MutexHolder late(kName, "release");
  EXPECT_EQ(late.outcome(), "busy") << "this process owns it now";
}

TEST_F(NamedMutexTest, AnOwnerThatDiedIsTakenOverAsAbandoned) {
  struct Case {
    const char* how;
    bool killed;
  };
  // A hard kill and an exit with "keep" both end the owner without an unlock, and each must leave
  // the mutex to be taken as kAbandoned.
  for (const Case c : {Case{"killed", true}, Case{"ended without releasing", false}}) {
    SCOPED_TRACE(c.how);
    MutexHolder owner(kName, "keep");
    ASSERT_EQ(owner.outcome(), "owned");
    if (c.killed) {
      owner.kill_hard();
    } else {
      owner.finish();
    }

    Result<NamedMutex> mutex = NamedMutex::open(kName);
    ASSERT_THAT(mutex, Succeeded());
    EXPECT_EQ(mutex->try_lock(), MutexWait::kAbandoned);
    // This unlock lets the next case's owner process take the mutex, and lets the final checks see
    // it free.
    mutex->unlock();
    EXPECT_EQ(mutex->try_lock(), MutexWait::kOwned) << "abandonment is reported once";
    mutex->unlock();
  }
  // A process that releases before its end leaves nothing abandoned behind.
  MutexHolder tidy(kName, "release");
  tidy.finish();
  MutexHolder next(kName, "release");
  EXPECT_EQ(next.outcome(), "owned");
}

TEST_F(NamedMutexTest, FoldersAndFilesOfOthersOrOpenToOthersAreRefused) {
  struct Case {
    const char* what;
    void (*plant)(const fs::path& folder);
    std::string error;
  };
  // Each case plants a bad lock folder, or a bad m.lock inside it, under a fresh runtime folder.
  // It expects open("m") to fail with the given error rather than repair or follow what it finds.
  const std::vector<Case> cases = {
      {"folder readable by others",
       [](const fs::path& folder) {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms(0755));
       },
       std::string(kNotPrivateText)},
      {"folder of another user",
       [](const fs::path& folder) {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms(0700));
         ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
       },
       std::string(kNotPrivateText)},
      {"folder is a link",
       [](const fs::path& folder) {
         fs::create_directory(folder.string() + "-real");
         fs::permissions(folder.string() + "-real", fs::perms(0700));
         // The link's target is private, yet a link standing in for the folder is refused with
         // ENOTDIR.
         fs::create_directory_symlink(folder.string() + "-real", folder);
       },
       "Not a directory (os error 20)"},
      {"lock file writable by others",
       [](const fs::path& folder) {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms(0700));
         testing::write_file(folder / "m.lock", "");
         // Unlike a user's own open lock file, which an open for locking narrows, the named mutex
         // refuses a lock file that others may write.
         fs::permissions(folder / "m.lock", fs::perms(0666));
       },
       std::string(kNotPrivateText)},
      {"lock file is a link",
       [](const fs::path& folder) {
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms(0700));
         testing::write_file(folder / "target", "");
         fs::create_symlink(folder / "target", folder / "m.lock");
       },
       "Too many levels of symbolic links (os error 40)"},
      {"lock file is a folder",
       [](const fs::path& folder) {
         fs::create_directories(folder / "m.lock");
         fs::permissions(folder, fs::perms(0700));
         fs::permissions(folder / "m.lock", fs::perms(0700));
       },
       "Is a directory (os error 21)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs its own runtime folder, because each plants something different at the same
    // name.
    const testing::TempDir runtime;
    if (std::string_view(c.what) == "folder of another user" && ::geteuid() != 0) {
      continue;  // only root can give a folder away
    }
    env_.set("XDG_RUNTIME_DIR", runtime.path().string());
    c.plant(runtime / "tarnwhistle");
    EXPECT_THAT(NamedMutex::open("m"), FailedWith(c.error));
  }
}

// A folder made fresh is exactly 0700, and the lock file has no group or other bits.
TEST_F(NamedMutexTest, FoldersAreCreatedPrivateUnderTheRuntimeFolderOrTmp) {
  ASSERT_THAT(NamedMutex::open("m"), Succeeded());
  EXPECT_EQ(fs::status(lock_folder()).permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(lock_folder() / "m.lock").permissions() & fs::perms(077), fs::perms::none);

  // Without an absolute XDG_RUNTIME_DIR the folder is /tmp/tarnwhistle-<uid>/tarnwhistle.
  for (const std::optional<std::string>& value : {std::optional<std::string>(),
                                                 std::optional<std::string>("relative/run")}) {
    // An unset value and a relative one both fall back to /tmp/tarnwhistle-<euid>/tarnwhistle.
    if (value) {
      env_.set("XDG_RUNTIME_DIR", *value);
    } else {
      env_.unset("XDG_RUNTIME_DIR");
    }
    // The /tmp folder outlives the test and is shared by every run of this user, so the pid keeps
    // this run's name apart.
    const std::string name = "tw-named-mutex-test-" + std::to_string(::getpid());
    ASSERT_THAT(NamedMutex::open(name), Succeeded());
    const fs::path base = "/tmp/tarnwhistle-" + std::to_string(::geteuid());
    EXPECT_EQ(fs::status(base).permissions(), fs::perms(0700));
    EXPECT_TRUE(fs::is_regular_file(base / "tarnwhistle" / (name + ".lock")));
    // Only the lock file is removed; the /tmp folders stay for later runs.
    fs::remove(base / "tarnwhistle" / (name + ".lock"));
  }
}

}  // namespace
}  // namespace tarnwhistle::platform
