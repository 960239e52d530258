// Folders, listings, removal and free space.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "safe_fs/safe_fs.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::safe_fs {
namespace {

namespace fs = std::filesystem;
using platform::DirectoryEntry;
using platform::EntryKind;
using testing::FailedWith;
using testing::Succeeded;
using testing::TempDir;
using testing::write_file;

TEST(CreateDirectory, MakesEveryMissingParent) {
  TempDir dir;
  const fs::path deep = dir / "a/b/c/d";
  ASSERT_THAT(create_directory(deep, NewDirectory::kRequired), Succeeded());
  EXPECT_TRUE(fs::is_directory(deep));
  // An existing folder is fine unless it must be new.
  EXPECT_THAT(create_directory(deep, NewDirectory::kMayExist), Succeeded());
  EXPECT_THAT(create_directory(deep, NewDirectory::kRequired), FailedWith("New directory required"));
  EXPECT_THAT(create_directory(dir / "a/b/./c/../c", NewDirectory::kRequired),
              FailedWith("New directory required"));
}

TEST(CreateDirectory, AFileInTheWayIsRefused) {
  TempDir dir;
  write_file(dir / "file", "x");
  EXPECT_THAT(create_directory(dir / "file", NewDirectory::kRequired),
              FailedWith("New directory required"));
  EXPECT_THAT(create_directory(dir / "file", NewDirectory::kMayExist),
              FailedWith("Filesystem refused: File exists (os error 17)"));
  EXPECT_THAT(create_directory(dir / "file/sub", NewDirectory::kMayExist),
              FailedWith("Filesystem refused: Not a directory (os error 20)"));
}

TEST(ListDirectory, GivesSortedEntriesWithTheirOwnKinds) {
  TempDir dir;
  write_file(dir / "b.txt", "x");
  fs::create_directory(dir / "a");
  fs::create_symlink(dir / "a", dir / "c_link");
  ASSERT_EQ(::mkfifo((dir / "d_fifo").c_str(), 0644), 0);
  auto entries = list_directory(dir.path());
  ASSERT_THAT(entries, Succeeded());
  const std::vector<DirectoryEntry> expected = {
      {"a", EntryKind::kDirectory},
      {"b.txt", EntryKind::kRegular},
      {"c_link", EntryKind::kSymlink},
      {"d_fifo", EntryKind::kOther},
  };
  EXPECT_EQ(*entries, expected);
  EXPECT_THAT(list_directory(dir / "a"), Succeeded());
  EXPECT_TRUE(list_directory(dir / "a")->empty());
  EXPECT_THAT(list_directory(dir / "b.txt"),
              FailedWith("Filesystem refused: Not a directory (os error 20)"));
}

TEST(RemoveFile, RemovesFilesOnly) {
  TempDir dir;
  write_file(dir / "file", "x");
  fs::create_directory(dir / "folder");
  ASSERT_THAT(remove_file(dir / "file"), Succeeded());
  EXPECT_FALSE(fs::exists(dir / "file"));
  EXPECT_THAT(remove_file(dir / "file"),
              FailedWith("Filesystem refused: No such file or directory (os error 2)"));
  EXPECT_THAT(remove_file(dir / "folder"),
              FailedWith("Filesystem refused: Is a directory (os error 21)"));
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(RemoveEmptyDirectory, RemovesOnlyAnEmptyFolder) {
  TempDir dir;
  fs::create_directories(dir / "empty");
  fs::create_directories(dir / "full/sub");
  write_file(dir / "file", "x");
  fs::create_directories(dir / "target");
  fs::create_symlink(dir / "target", dir / "link");
  ASSERT_THAT(remove_empty_directory(dir / "empty"), Succeeded());
  EXPECT_FALSE(fs::exists(dir / "empty"));
  struct Case {
    fs::path path;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {dir / "empty", "Filesystem refused: No such file or directory (os error 2)"},
      {dir / "full", "Filesystem refused: Directory not empty (os error 39)"},
      {dir / "file", "Filesystem refused: Not a directory (os error 20)"},
      {dir / "link", "Link/reparse path refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_THAT(remove_empty_directory(c.path), FailedWith(c.refusal));
  }
  EXPECT_TRUE(fs::is_directory(dir / "full/sub"));
  EXPECT_TRUE(fs::is_regular_file(dir / "file"));
  EXPECT_TRUE(fs::is_directory(dir / "target"));
}

TEST(FreeSpace, ReportsTheCallersFigure) {
  TempDir dir;
  auto bytes = free_space(dir.path());
  ASSERT_THAT(bytes, Succeeded());
  const fs::space_info space = fs::space(dir.path());
  EXPECT_GT(*bytes, 0u);
  EXPECT_LE(*bytes, space.free);
  EXPECT_THAT(free_space(dir / "missing"),
              FailedWith("Free space inspection refused: No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace tarnwhistle::safe_fs
