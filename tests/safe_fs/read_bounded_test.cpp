// Bounded reads: the size limits, the owner, and files that change while they are read.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/open.h"
#include "platform/os_error.h"
#include "safe_fs/bounded_read.h"
#include "safe_fs/safe_fs.h"
#include "support/open_descriptors.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::safe_fs {
namespace {

namespace fs = std::filesystem;
using testing::FailedWith;
using testing::open_descriptor_count;
using testing::Succeeded;
using testing::TempDir;
using testing::write_file;

TEST(ReadBounded, SizeLimits) {
  TempDir dir;
  write_file(dir / "256", std::string(256, 's'));
  write_file(dir / "257", std::string(257, 's'));
  write_file(dir / "empty", "");
  write_file(dir / "one", "1");
  EXPECT_EQ(read_bounded(dir / "256", 256).value(), std::string(256, 's'));
  EXPECT_THAT(read_bounded(dir / "257", 256), FailedWith("Metadata size refused"));
  EXPECT_THAT(read_bounded(dir / "empty", 256), FailedWith("Metadata size refused"));
  EXPECT_THAT(read_bounded(dir / "empty", UINT64_MAX), FailedWith("Metadata size refused"));
  EXPECT_THAT(read_bounded(dir / "one", 0), FailedWith("Metadata size refused"));
  EXPECT_EQ(read_bounded(dir / "one", 1).value(), "1");
  EXPECT_EQ(read_bounded(dir / "257", UINT64_MAX).value(), std::string(257, 's'));
}

TEST(ReadBounded, EveryRefusalClosesTheHandle) {
  TempDir dir;
  write_file(dir / "record", "0123456789");
  write_file(dir / "empty", "");
  const std::size_t before = open_descriptor_count();
  EXPECT_THAT(read_bounded(dir / "record", 9), FailedWith("Metadata size refused"));
  EXPECT_THAT(read_bounded(dir / "empty", 9), FailedWith("Metadata size refused"));
  EXPECT_THAT(read_bounded(dir.path(), 9), FailedWith("Regular file required"));
  EXPECT_EQ(open_descriptor_count(), before);
  // No shared lock is left behind either: the files can be held exclusively now.
  for (const char* name : {"record", "empty"}) {
    EXPECT_THAT(platform::open_file(dir / name, platform::OpenMode::kLock), Succeeded()) << name;
  }
}

TEST(ReadBounded, ReturnsBinaryContentExactly) {
  TempDir dir;
  std::string bytes;
  for (int i = 0; i < 3 * 65536 + 17; ++i) {
    bytes.push_back(static_cast<char>(i % 251));
  }
  write_file(dir / "record", bytes);
  EXPECT_EQ(read_bounded(dir / "record", 1048576).value(), bytes);
}

// The read step, given the size queried at open, against a file changed after that query.
class ChangedFile : public ::testing::Test {
 protected:
  void SetUp() override { write_file(path_, "0123456789"); }

  Result<std::string> read_after(const std::function<void()>& change) {
    auto file = platform::open_file(path_, platform::OpenMode::kReadShared);
    EXPECT_THAT(file, Succeeded());
    const std::uint64_t size = file->size().value();
    change();
    return read_exact_size(*file, size, 4096);
  }

  TempDir dir_;
  fs::path path_ = dir_ / "record";
};

TEST_F(ChangedFile, UnchangedFileIsReturned) {
  EXPECT_EQ(read_after([] {}).value(), "0123456789");
}

TEST_F(ChangedFile, ShrunkFileIsRefused) {
  EXPECT_THAT(read_after([&] { fs::resize_file(path_, 5); }), FailedWith("Metadata changed"));
}

TEST_F(ChangedFile, GrownFileIsRefused) {
  EXPECT_THAT(read_after([&] { fs::resize_file(path_, 11); }), FailedWith("Metadata changed"));
  EXPECT_THAT(read_after([&] { fs::resize_file(path_, 5000); }), FailedWith("Metadata changed"));
}

TEST_F(ChangedFile, SameSizeNewContentIsTheContentAtReadTime) {
  // Equal size cannot be told apart by metadata; the bytes returned are whole and current.
  EXPECT_EQ(read_after([&] { write_file(path_, "abcdefghij"); }).value(), "abcdefghij");
}

// A record is the user's own: one that another user put into a folder that was open to others
// is never read, whatever it holds. Only root can give a file away.
TEST(ReadBounded, AFileOfAnotherUserIsRefused) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can give a file to another user";
  }
  TempDir dir;
  write_file(dir / "record", "{}");
  write_file(dir / "theirs", "{}");
  ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
  EXPECT_EQ(read_bounded(dir / "record", 16).value(), "{}");
  const std::string refused =
      "Filesystem refused: " + std::string(platform::kNotPrivateText);
  EXPECT_THAT(read_bounded(dir / "theirs", 16), FailedWith(refused));
  EXPECT_THAT(open_own_file(dir / "theirs"), FailedWith(refused));
  // Files that are not records (downloads, game files) are judged by their digests instead.
  EXPECT_THAT(open_regular_file(dir / "theirs"), Succeeded());
}

TEST(ReadBounded, FileWhoseContentDisagreesWithItsSizeIsRefused) {
  // sysfs attributes report 4096 bytes but hold a few: the count check catches the difference.
  const fs::path attribute = "/sys/kernel/mm/transparent_hugepage/enabled";
  std::error_code error;
  struct stat info {};
  if (!fs::is_regular_file(attribute, error) || fs::file_size(attribute, error) != 4096 ||
      ::stat(attribute.c_str(), &info) != 0 || info.st_uid != ::geteuid()) {
    GTEST_SKIP() << "no sysfs attribute of this user's to read here";
  }
  EXPECT_THAT(read_bounded(attribute, 8192), FailedWith("Metadata changed"));
}

}  // namespace
}  // namespace tarnwhistle::safe_fs
