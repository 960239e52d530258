// Held digests answer exactly as sha256_file does, and only for the very file they hold.
#include "update/held_digests.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "release/check.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "update/executable_hash.h"

namespace tarnwhistle::update_core {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::TempDir;
using ::tarnwhistle::testing::write_file;

// Every answer, digest or refusal, is sha256_file's for the same path.
TEST(HeldDigestsTest, AnswersAsSha256FileDoes) {
  const TempDir dir;
  write_file(dir / "one.exe", "launcher bytes");
  write_file(dir / "empty.exe", "");
  fs::create_directory(dir / "folder.exe");
  fs::create_symlink(dir / "one.exe", dir / "link.exe");
  HeldDigests held;
  for (const char* name : {"one.exe", "empty.exe", "folder.exe", "link.exe", "missing.exe"}) {
    SCOPED_TRACE(name);
    const Result<std::string> expected = sha256_file(dir / name);
    // The first call hashes, the second is served from the held file or refused again.
    EXPECT_EQ(held.sha256(dir / name), expected);
    EXPECT_EQ(held.sha256(dir / name), expected);
  }
  EXPECT_EQ(held.sha256(dir / "one.exe"), release::sha256_hex("launcher bytes"));
}

// A file moved over the name is another file: it is hashed, not taken for the held one; a held
// file whose name is gone is refused as sha256_file refuses a missing file.
TEST(HeldDigestsTest, ServesOnlyTheFileStillAtThePath) {
  const TempDir dir;
  write_file(dir / "target.exe", "old build");
  HeldDigests held;
  ASSERT_EQ(held.sha256(dir / "target.exe"), release::sha256_hex("old build"));

  write_file(dir / "next.exe", "new build");
  fs::rename(dir / "next.exe", dir / "target.exe");
  EXPECT_EQ(held.sha256(dir / "target.exe"), release::sha256_hex("new build"));

  fs::remove(dir / "target.exe");
  const Result<std::string> gone = held.sha256(dir / "target.exe");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone, sha256_file(dir / "target.exe"));
}

}  // namespace
}  // namespace tarnwhistle::update_core
