// Absolute paths, the link inspection over every ancestor, and existence.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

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

constexpr std::string_view kLink = "Link/reparse path refused";

// Changes the current directory for one test and back.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const fs::path& path) : saved_(fs::current_path()) {
    fs::current_path(path);
  }
  ~CurrentDirectory() { fs::current_path(saved_); }
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  fs::path saved_;
};

TEST(AbsoluteNoParent, ResolvesDotsLexicallyAgainstTheCurrentDirectory) {
  TempDir dir;
  const CurrentDirectory here(dir.path());
  EXPECT_EQ(absolute_no_parent("a/./b/../c").value(), dir / "a/c");
  // A trailing separator stays: it asks for a folder.
  EXPECT_EQ(absolute_no_parent("a/b/").value(), dir / "a/b/");
  EXPECT_EQ(absolute_no_parent("/a//b//").value(), fs::path("/a/b/"));
  // Lexical: the missing folder "missing" is not looked at.
  EXPECT_EQ(absolute_no_parent("missing/../x").value(), dir / "x");
  EXPECT_EQ(absolute_no_parent("/a//b/./..").value(), fs::path("/a"));
  EXPECT_EQ(absolute_no_parent("/../..").value(), fs::path("/"));
  EXPECT_EQ(absolute_no_parent("/").value(), fs::path("/"));
  // A backslash is an ordinary character here.
  EXPECT_EQ(absolute_no_parent("/a\\..\\b").value(), fs::path("/a\\..\\b"));
}

TEST(AbsoluteNoParent, RefusesEmptyAndNulPaths) {
  EXPECT_THAT(absolute_no_parent(""),
              FailedWith("Filesystem refused: cannot make an empty path absolute"));
  EXPECT_THAT(absolute_no_parent(fs::path(std::string("/tmp/a\0b", 8))),
              FailedWith("Filesystem refused: path contains a NUL character"));
  // Every operation starts with the same check.
  EXPECT_THAT(read_bounded("", 10),
              FailedWith("Filesystem refused: cannot make an empty path absolute"));
  EXPECT_THAT(write_new_file(fs::path(std::string("x\0y", 3)), "z"),
              FailedWith("Filesystem refused: path contains a NUL character"));
}

TEST(AbsoluteNoParent, ARelativePathNeedsACurrentDirectory) {
  TempDir dir;
  fs::create_directory(dir / "gone");
  const CurrentDirectory here(dir / "gone");
  fs::remove(dir / "gone");
  EXPECT_THAT(absolute_no_parent("x"),
              FailedWith("Filesystem refused: No such file or directory (os error 2)"));
  EXPECT_EQ(absolute_no_parent("/x").value(), fs::path("/x"));
}

TEST(RefuseReparse, AnEntryThatCannotBeInspectedIsRefused) {
  TempDir dir;
  // Absence is the only inspection failure that passes; a name the file system cannot hold is not
  // absence.
  const fs::path too_long = dir / std::string(300, 'n') / "file";
  EXPECT_THAT(refuse_reparse(too_long),
              FailedWith("Path inspection refused: File name too long (os error 36)"));
  EXPECT_THAT(path_exists(too_long),
              FailedWith("Path inspection refused: File name too long (os error 36)"));
}

class LinkTree : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir_ / "real/file.txt", "content");
    fs::create_symlink(dir_ / "real", dir_ / "dir_link");
    fs::create_symlink(dir_ / "real/file.txt", dir_ / "file_link");
    fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  }
  TempDir dir_;
};

TEST_F(LinkTree, PassesPlainPathsAndMissingTails) {
  EXPECT_THAT(refuse_reparse(dir_ / "real/file.txt"), Succeeded());
  EXPECT_THAT(refuse_reparse(dir_ / "real/missing1/missing2"), Succeeded());
  EXPECT_THAT(refuse_reparse(dir_ / "missing/deeper/still"), Succeeded());
  // A file in the middle makes the rest absent (ENOTDIR), not an error.
  EXPECT_THAT(refuse_reparse(dir_ / "real/file.txt/below"), Succeeded());
  EXPECT_THAT(refuse_reparse("/"), Succeeded());
}

TEST_F(LinkTree, RefusesALinkAtTheEntryOrAnyAncestor) {
  EXPECT_THAT(refuse_reparse(dir_ / "file_link"), FailedWith(kLink));
  EXPECT_THAT(refuse_reparse(dir_ / "dangling"), FailedWith(kLink));
  EXPECT_THAT(refuse_reparse(dir_ / "dir_link"), FailedWith(kLink));
  // The final file is ordinary, its folder is reached through a link.
  EXPECT_THAT(refuse_reparse(dir_ / "dir_link/file.txt"), FailedWith(kLink));
  // A tail that does not exist yet, below a link.
  EXPECT_THAT(refuse_reparse(dir_ / "dir_link/missing1/missing2"), FailedWith(kLink));
  EXPECT_THAT(refuse_reparse(dir_ / "dangling/missing"), FailedWith(kLink));
  // Lexically resolved first: ".." after a link never reaches past it.
  EXPECT_THAT(refuse_reparse(dir_ / "dir_link/../real/file.txt"), Succeeded());
}

TEST_F(LinkTree, EveryOperationInspectsFirst) {
  const fs::path through = dir_ / "dir_link/file.txt";
  EXPECT_THAT(path_exists(through), FailedWith(kLink));
  EXPECT_THAT(open_regular_file(dir_ / "file_link"), FailedWith(kLink));
  EXPECT_THAT(read_bounded(through, 100), FailedWith(kLink));
  EXPECT_THAT(create_new_file(dir_ / "dir_link/new"), FailedWith(kLink));
  EXPECT_THAT(create_new_file(dir_ / "dangling"), FailedWith(kLink));
  EXPECT_THAT(open_lock_file(dir_ / "dangling"), FailedWith(kLink));
  EXPECT_THAT(write_new_file(dir_ / "dir_link/new", "x"), FailedWith(kLink));
  EXPECT_THAT(create_directory(dir_ / "dir_link/sub", NewDirectory::kMayExist), FailedWith(kLink));
  EXPECT_THAT(list_directory(dir_ / "dir_link"), FailedWith(kLink));
  EXPECT_THAT(remove_file(dir_ / "file_link"), FailedWith(kLink));
  EXPECT_THAT(free_space(dir_ / "dir_link"), FailedWith(kLink));
  EXPECT_THAT(rename_no_replace(through, dir_ / "moved"), FailedWith(kLink));
  EXPECT_THAT(rename_no_replace(dir_ / "real/file.txt", dir_ / "dir_link/moved"), FailedWith(kLink));
  EXPECT_THAT(replace_file(dir_ / "real/file.txt", dir_ / "file_link"), FailedWith(kLink));
  // Nothing was created, moved or removed behind the links.
  EXPECT_FALSE(fs::exists(dir_ / "real/new"));
  EXPECT_FALSE(fs::exists(dir_ / "real/sub"));
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  EXPECT_TRUE(fs::is_symlink(dir_ / "file_link"));
  EXPECT_TRUE(fs::exists(dir_ / "real/file.txt"));
}

TEST_F(LinkTree, TheFirstFailingStepDecides) {
  // Each call breaks two rules; the text is the earlier step's.
  constexpr std::string_view kEmpty = "Filesystem refused: cannot make an empty path absolute";
  const fs::path through = dir_ / "dir_link/file.txt";
  write_file(dir_ / "real/empty", "");
  // Moves inspect the source, then the destination.
  EXPECT_THAT(rename_no_replace(through, ""), FailedWith(kLink));
  EXPECT_THAT(rename_no_replace("", through), FailedWith(kEmpty));
  EXPECT_THAT(replace_file(through, ""), FailedWith(kLink));
  EXPECT_THAT(replace_file("", through), FailedWith(kEmpty));
  // Inspection, then the existence check, then the move (which would fail: no source).
  EXPECT_THAT(rename_no_replace(dir_ / "missing", dir_ / "dir_link"), FailedWith(kLink));
  EXPECT_THAT(rename_no_replace(dir_ / "missing", dir_ / "real/file.txt"),
              FailedWith("Destination already exists"));
  // Inspection before the must-be-new check.
  EXPECT_THAT(create_directory(dir_ / "dir_link", NewDirectory::kRequired), FailedWith(kLink));
  // Inspection, open, kind, then the size rule.
  EXPECT_THAT(read_bounded(through, 0), FailedWith(kLink));
  EXPECT_THAT(read_bounded(dir_ / "missing", 0),
              FailedWith("Filesystem refused: No such file or directory (os error 2)"));
  EXPECT_THAT(read_bounded(dir_ / "real", 0), FailedWith("Regular file required"));
  EXPECT_THAT(read_bounded(dir_ / "real/empty", 0), FailedWith("Metadata size refused"));
  EXPECT_TRUE(fs::exists(dir_ / "real/file.txt"));
}

TEST(PathExists, AnyKindIsTrueAndOnlyAbsenceIsFalse) {
  TempDir dir;
  write_file(dir / "file", "x");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
  EXPECT_EQ(path_exists(dir.path()).value(), true);
  EXPECT_EQ(path_exists(dir / "file").value(), true);
  EXPECT_EQ(path_exists(dir / "fifo").value(), true);
  EXPECT_EQ(path_exists(dir / "missing").value(), false);
  EXPECT_EQ(path_exists(dir / "missing/below/missing").value(), false);
  EXPECT_EQ(path_exists(dir / "file/below").value(), false);
}

}  // namespace
}  // namespace tarnwhistle::safe_fs
