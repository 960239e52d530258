// Replacing a file with a backup, and canonical paths.
#include "update_windows/file_replace.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::update_windows {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::read_file;
using ::tarnwhistle::testing::Succeeded;
using ::tarnwhistle::testing::TempDir;
using ::tarnwhistle::testing::write_file;

TEST(ReplaceFileTest, TheReplacementTakesTheNameAndTheOldFileBecomesTheBackup) {
  // The backup name may be free, hold another file, or already be the replaced file (a replace
  // that stopped after its first step).
  enum class Backup { kFree, kOther, kSameFile };
  for (const Backup backup : {Backup::kFree, Backup::kOther, Backup::kSameFile}) {
    const TempDir dir;
    write_file(dir / "Launcher.exe", "old build");
    write_file(dir / "Launcher.exe.new", "new build");
    if (backup == Backup::kOther) {
      write_file(dir / "Launcher.exe.backup", "stale");
    } else if (backup == Backup::kSameFile) {
      fs::create_hard_link(dir / "Launcher.exe", dir / "Launcher.exe.backup");
    }
    ASSERT_THAT(replace_file(dir / "Launcher.exe", dir / "Launcher.exe.new",
                             dir / "Launcher.exe.backup"),
                Succeeded());
    EXPECT_EQ(read_file(dir / "Launcher.exe"), "new build");
    EXPECT_EQ(read_file(dir / "Launcher.exe.backup"), "old build");
    EXPECT_FALSE(fs::exists(dir / "Launcher.exe.new"));
    EXPECT_EQ(fs::hard_link_count(dir / "Launcher.exe"), 1U);
  }
}

TEST(ReplaceFileTest, RefusalsLeaveTheTargetAsItWas) {
  const TempDir dir;
  write_file(dir / "Launcher.exe", "old build");
  write_file(dir / "Launcher.exe.new", "new build");
  fs::create_directory(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "link");
  fs::create_directory(dir / "backup-folder");
  write_file(dir / "backup-folder/inside", "x");
  const std::string nul_name = (dir / "Launcher.exe").string() + std::string("\0x", 2);
  const struct {
    fs::path replaced;
    fs::path replacement;
    fs::path backup;
    std::string_view text;
  } cases[] = {
      {dir / "Launcher.exe", dir / "missing.new", dir / "b1",
       "Launcher replacement refused: No such file or directory (os error 2)"},
      {dir / "missing.exe", dir / "Launcher.exe.new", dir / "b2",
       "Launcher replacement refused: No such file or directory (os error 2)"},
      {dir / "Launcher.exe", dir / "Launcher.exe.new", dir / "backup-folder",
       "Launcher replacement refused: Is a directory (os error 21)"},
      {dir / "Launcher.exe", dir / "Launcher.exe.new", dir / "link/b3", "Link/reparse path refused"},
      {dir / "link/x.exe", dir / "Launcher.exe.new", dir / "b4", "Link/reparse path refused"},
      // The link check of the path comes first and already refuses a NUL.
      {dir / "Launcher.exe", dir / "Launcher.exe.new", nul_name,
       "Filesystem refused: path contains a NUL character"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(replace_file(c.replaced, c.replacement, c.backup), FailedWith(c.text))
        << c.replaced << " " << c.replacement << " " << c.backup;
    EXPECT_EQ(read_file(dir / "Launcher.exe"), "old build");
    EXPECT_EQ(read_file(dir / "Launcher.exe.new"), "new build");
  }
  EXPECT_FALSE(fs::exists(dir / "b1"));
  EXPECT_TRUE(fs::is_empty(dir / "real"));
}

TEST(CanonicalPathTest, ResolvesExistingEntriesAndRefusesLinksAndMissingOnes) {
  const TempDir dir;
  write_file(dir / "app/Launcher.exe", "x");
  fs::create_directory_symlink(dir / "app", dir / "link");
  const fs::path real = fs::canonical(dir.path());
  EXPECT_EQ(canonical_path(dir / "app//./Launcher.exe"), real / "app/Launcher.exe");
  EXPECT_EQ(canonical_path(dir / "app/"), real / "app");
  EXPECT_THAT(canonical_path(dir / "app/missing.exe"),
              FailedWith("Filesystem refused: No such file or directory (os error 2)"));
  EXPECT_THAT(canonical_path(dir / "link/Launcher.exe"), FailedWith("Link/reparse path refused"));
}

}  // namespace
}  // namespace tarnwhistle::update_windows
