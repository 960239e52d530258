// Executable hashing under its size limit and stability checks, and the verified copy.
#include "update/executable_hash.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "release/check.h"
#include "safe_fs/safe_fs.h"
#include "support/random_bytes.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::update_core {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::read_file;
using ::tarnwhistle::testing::Succeeded;
using ::tarnwhistle::testing::TempDir;
using ::tarnwhistle::testing::write_file;

// Creates an empty file and extends it with resize_file, so it reads back as zero bytes of the
// given size without writing them. This keeps the 512 MiB limit case cheap.
void make_sparse(const fs::path& path, std::uint64_t size) {
  write_file(path, "");
  fs::resize_file(path, size);
}

TEST(Sha256FileTest, HashesAnyExecutableFromOneByteToTheLimit) {
  const TempDir dir;
  // Three 64 KiB blocks plus 17 bytes, so the content spans several blocks and ends partway
  // through one.
  const std::string chunked = testing::random_bytes(3 * 65536 + 17, 7);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"one", "x"}, {"abc", "abc"}, {"chunked", chunked}};
  for (const auto& c : cases) {
    write_file(dir / c.name, c.bytes);
    EXPECT_EQ(sha256_file(dir / c.name), release::sha256_hex(c.bytes)) << c.name;
  }
  // The well-known SHA-256 test vector for "abc" checks sha256_hex itself, not only agreement with
  // it.
  EXPECT_EQ(sha256_file(dir / "abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A file of exactly kMaxBytes is still accepted; one byte more is refused in the next test.
  make_sparse(dir / "limit", ExecutableLimits::kMaxBytes);
  // SHA-256 of 512 MiB of zero bytes.
  EXPECT_EQ(sha256_file(dir / "limit"),
            "9acca8e8c22201155389f65abbf6bc9723edc7384ead80503839f49dcc56d767");
}

TEST(Sha256FileTest, RefusesEmptyOversizedAndWhatIsNoRegularFile) {
  const TempDir dir;
  write_file(dir / "empty", "");
  make_sparse(dir / "over", ExecutableLimits::kMaxBytes + 1);
  fs::create_directory(dir / "folder");
  fs::create_directory(dir / "real");
  write_file(dir / "real/Launcher.exe", "x");
  fs::create_directory_symlink(dir / "real", dir / "link");
  // Size is refused at both ends, empty and one byte over the limit. A folder is not a regular
  // file, a missing file reports errno 2, and a link anywhere on the path is refused.
  const struct {
    fs::path path;
    std::string_view text;
  } cases[] = {
      {dir / "empty", "Launcher executable size refused"},
      {dir / "over", "Launcher executable size refused"},
      {dir / "folder", "Regular file required"},
      {dir / "missing", "Filesystem refused: No such file or directory (os error 2)"},
      {dir / "link/Launcher.exe", "Link/reparse path refused"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(sha256_file(c.path), FailedWith(c.text)) << c.path;
  }
}

TEST(Sha256FileTest, AFileThatEndsShortOfItsSizeChanged) {
  // Kernel attribute files announce a size of one page and hold a few bytes.
  const fs::path attribute = "/sys/kernel/mm/transparent_hugepage/enabled";
  std::error_code error;
  // The test is skipped unless the file exists and announces more than 64 bytes, so its announced
  // size surely exceeds the few bytes it holds.
  if (!fs::is_regular_file(attribute, error) || fs::file_size(attribute, error) <= 64) {
    GTEST_SKIP() << "no attribute file that ends short of its size";
  }
  EXPECT_THAT(sha256_file(attribute), FailedWith("Launcher executable changed"));
}

TEST(HashIfPresentTest, AbsentOnlyWhenNothingIsThere) {
  const TempDir dir;
  write_file(dir / "Launcher.exe", "abc");
  const auto missing = hash_if_present(dir / "missing.exe");
  ASSERT_THAT(missing, Succeeded());
  EXPECT_EQ(*missing, std::nullopt);
  const auto present = hash_if_present(dir / "Launcher.exe");
  ASSERT_THAT(present, Succeeded());
  EXPECT_EQ(*present, release::sha256_hex("abc"));
  write_file(dir / "empty.exe", "");
  // An empty file is present, so it is refused rather than reported as absent.
  EXPECT_THAT(hash_if_present(dir / "empty.exe"), FailedWith("Launcher executable size refused"));
}

class CopyWithHashTest : public ::testing::Test {
 protected:
  void SetUp() override { write_file(source_, bytes_); }
  TempDir dir_;
  fs::path source_ = dir_ / "TarnwhistleLauncher.exe";
  // Just over two 64 KiB blocks of random bytes, with the digest computed once for every test.
  std::string bytes_ = testing::random_bytes(2 * 65536 + 5, 3);
  std::string digest_ = release::sha256_hex(bytes_);
};

TEST_F(CopyWithHashTest, MakesAnExecutableCopyOnlyUnderTheRightDigest) {
  ASSERT_THAT(copy_with_hash(source_, dir_ / "helper.exe", digest_), Succeeded());
  EXPECT_EQ(read_file(dir_ / "helper.exe"), bytes_);
  // The copy gets mode 0755 whatever the source's mode.
  EXPECT_EQ(fs::status(dir_ / "helper.exe").permissions(), fs::perms(0755));

  EXPECT_THAT(copy_with_hash(source_, dir_ / "wrong.exe", release::sha256_hex("other")),
              FailedWith("Launcher copied executable hash refused"));
  EXPECT_FALSE(fs::exists(dir_ / "wrong.exe"));
  // A wrong digest leaves neither the destination nor its ".partial" file.
  EXPECT_FALSE(fs::exists(dir_ / "wrong.exe.partial"));
}

TEST_F(CopyWithHashTest, AnExistingDestinationIsHashedNeverRewritten) {
  write_file(dir_ / "same.exe", bytes_);
  write_file(dir_ / "other.exe", "foreign");
  // An existing destination is only hashed. Matching bytes succeed, and foreign bytes are refused
  // and left untouched.
  EXPECT_THAT(copy_with_hash(source_, dir_ / "same.exe", digest_), Succeeded());
  EXPECT_THAT(copy_with_hash(source_, dir_ / "other.exe", digest_),
              FailedWith("Launcher copied executable hash refused"));
  EXPECT_EQ(read_file(dir_ / "other.exe"), "foreign");
}

TEST_F(CopyWithHashTest, RefusesAMissingOrLinkedSource) {
  fs::create_directory_symlink(dir_.path(), dir_ / "link");
  EXPECT_THAT(copy_with_hash(dir_ / "missing.exe", dir_ / "a.exe", digest_),
              FailedWith("Filesystem refused: No such file or directory (os error 2)"));
  EXPECT_THAT(copy_with_hash(dir_ / "link/TarnwhistleLauncher.exe", dir_ / "b.exe", digest_),
              FailedWith("Link/reparse path refused"));
  // Both refusals happen before any destination file is created.
  EXPECT_FALSE(fs::exists(dir_ / "a.exe"));
  EXPECT_FALSE(fs::exists(dir_ / "b.exe"));
}

}  // namespace
}  // namespace tarnwhistle::update_core
