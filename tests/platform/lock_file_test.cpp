// Lock files are the user's alone: flock needs only a read-only descriptor, so another user who
// can open a lock file can hold it for as long as they like. A new one is made 0600, one of the
// user's own that an earlier build made 0644 is narrowed before its lock is taken, and one that
// another user owns is refused. The other user is nobody, in a process of its own.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/open.h"
#include "platform/os_error.h"
#include "support/other_user_hold.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::platform {
namespace {

namespace fs = std::filesystem;
using testing::FailedWith;
using testing::OtherUserHold;
using testing::Succeeded;
using testing::TempDir;

constexpr std::string_view kBusy = "Resource temporarily unavailable (os error 11)";

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_mode & 07777;
}

uid_t owner_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0);
  return info.st_uid;
}

// A lock file as an earlier build left it: the user's own, empty, 0644, in a folder others may
// pass through.
fs::path earlier_lock(const TempDir& dir, std::string_view name) {
  testing::let_others_through(dir.path(), dir.path());
  const fs::path lock = dir / name;
  testing::write_file(lock, "");
  fs::permissions(lock, fs::perms(0644));
  return lock;
}

TEST(LockFile, IsMadeForTheUserAloneAndAnOpenOneOfTheUsersIsNarrowed) {
  const TempDir dir;
  {
    auto lock = open_file(dir / "new.lock", OpenMode::kLock);
    ASSERT_THAT(lock, Succeeded());
    EXPECT_EQ(mode_of(dir / "new.lock"), 0600u);
  }
  for (const unsigned earlier : {0644u, 0664u, 0666u}) {
    SCOPED_TRACE(earlier);
    const fs::path path = earlier_lock(dir, "operation.lock");
    fs::permissions(path, fs::perms(earlier));
    auto lock = open_file(path, OpenMode::kLock);
    ASSERT_THAT(lock, Succeeded());
    EXPECT_EQ(mode_of(path), 0600u);
  }
}

TEST(LockFile, OneOfAnotherUserIsRefusedWhetherItHoldsItOrNot) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can give a file away";
  }
  const TempDir dir;
  const fs::path path = earlier_lock(dir, "launcher-update.lock");
  ASSERT_EQ(::chown(path.c_str(), testing::kNobody, testing::kNobody), 0);
  OtherUserHold nobody(path);
  ASSERT_EQ(nobody.take(), "held");
  EXPECT_THAT(open_file(path, OpenMode::kLock), FailedWith(std::string(kNotPrivateText)));
  ASSERT_EQ(nobody.let_go(), "released");
  EXPECT_THAT(open_file(path, OpenMode::kLock), FailedWith(std::string(kNotPrivateText)));
  // Refused as it stands: nothing of another user's file is changed.
  EXPECT_EQ(owner_of(path), testing::kNobody);
  EXPECT_EQ(mode_of(path), 0644u);
}

// The one hold a narrowing cannot end: a descriptor that another user opened while the file was
// still open to others. The lock stays theirs until they let go (telling their hold apart from a
// launcher's would take more than the lock file shows), but the file is narrowed at the first
// try, so once they let go they can never take it again.
TEST(LockFile, AHoldOpenedBeforeTheNarrowingEndsForGoodWithItsDescriptor) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "the other user is nobody, which only root can become";
  }
  const TempDir dir;
  const fs::path path = earlier_lock(dir, "operation.lock");
  OtherUserHold nobody(path);
  ASSERT_EQ(nobody.take(), "held");
  EXPECT_THAT(open_file(path, OpenMode::kLock), FailedWith(std::string(kBusy)));
  EXPECT_EQ(mode_of(path), 0600u);
  ASSERT_EQ(nobody.let_go(), "released");
  EXPECT_EQ(nobody.take(), os_error_description(EACCES));
  EXPECT_THAT(open_file(path, OpenMode::kLock), Succeeded());
}

}  // namespace
}  // namespace tarnwhistle::platform
