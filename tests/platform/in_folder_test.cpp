// Calls on one entry of an open folder: only a plain name of that folder is ever reached, a
// link there is never followed, and the identity tells one folder from another whatever path
// leads to it.
#include <fcntl.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/entries.h"
#include "platform/in_folder.h"
#include "platform/open.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::platform {
namespace {

namespace fs = std::filesystem;
using testing::FailedWith;
using testing::Succeeded;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view kInvalid = "Invalid argument (os error 22)";

File open_folder(const fs::path& path) {
  return File(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

TEST(InFolder, NamesThatCouldLeaveTheFolderAreRefusedBeforeAnyCall) {
  TempDir dir;
  fs::create_directories(dir / "tree/inner");
  const File folder = open_folder(dir / "tree/inner");
  for (const std::string& name :
       {std::string(), std::string("."), std::string(".."), std::string("../escape"),
        std::string("a/b"), std::string("/abs"), std::string("nul\0x", 5)}) {
    SCOPED_TRACE(name);
    EXPECT_THAT(create_new_file_in(folder, name), FailedWith(std::string(kInvalid)));
    EXPECT_THAT(make_directory_in(folder, name), FailedWith(std::string(kInvalid)));
    EXPECT_THAT(open_directory_in(folder, name), FailedWith(std::string(kInvalid)));
    EXPECT_THAT(inspect_entry_in(folder, name), FailedWith(std::string(kInvalid)));
    EXPECT_THAT(open_shared_in(folder, name), FailedWith(std::string(kInvalid)));
  }
  EXPECT_FALSE(fs::exists(dir / "tree/escape"));
  EXPECT_FALSE(fs::exists(dir / "tree/inner/a"));
}

TEST(InFolder, ALinkAtTheNameIsNeverFollowed) {
  TempDir dir;
  fs::create_directories(dir / "tree");
  write_file(dir / "target/file", "kept");
  fs::create_directory_symlink(dir / "target", dir / "tree/folder-link");
  fs::create_symlink(dir / "target/new", dir / "tree/dangling");
  const File folder = open_folder(dir / "tree");

  // Linux judges O_DIRECTORY before O_NOFOLLOW: a link is "not a directory".
  EXPECT_THAT(open_directory_in(folder, "folder-link"), FailedWith("Not a directory (os error 20)"));
  EXPECT_THAT(make_directory_in(folder, "folder-link"), FailedWith("File exists (os error 17)"));
  EXPECT_THAT(create_new_file_in(folder, "dangling"), FailedWith("File exists (os error 17)"));
  EXPECT_FALSE(fs::exists(dir / "target/new"));
  fs::create_symlink(dir / "target/file", dir / "tree/file-link");
  EXPECT_THAT(open_shared_in(folder, "file-link"),
              FailedWith("Too many levels of symbolic links (os error 40)"));
  EXPECT_EQ(cant_fail(inspect_entry_in(folder, "folder-link")), std::optional(EntryKind::kSymlink));
  EXPECT_EQ(cant_fail(inspect_entry_in(folder, "missing")), std::optional<EntryKind>());
}

TEST(InFolder, MakesOpensAndCreatesInTheFolderItself) {
  TempDir dir;
  fs::create_directories(dir / "tree");
  const File folder = open_folder(dir / "tree");
  ASSERT_THAT(make_directory_in(folder, "sub"), Succeeded());
  EXPECT_THAT(make_directory_in(folder, "sub"), FailedWith("File exists (os error 17)"));
  Result<File> sub = open_directory_in(folder, "sub");
  ASSERT_THAT(sub, Succeeded());
  Result<File> file = create_new_file_in(*sub, "file");
  ASSERT_THAT(file, Succeeded());
  ASSERT_THAT(file->write_all("bytes"), Succeeded());
  EXPECT_EQ(testing::read_file(dir / "tree/sub/file"), "bytes");
  EXPECT_THAT(open_directory_in(*sub, "file"), FailedWith("Not a directory (os error 20)"));

  // The handle keeps its folder when the folder moves; the identity shows it.
  const FileIdentity before = cant_fail(identity_of(*sub));
  fs::rename(dir / "tree/sub", dir / "moved");
  fs::create_directory(dir / "tree/sub");
  EXPECT_EQ(cant_fail(identity_of(open_folder(dir / "moved"))), before);
  EXPECT_NE(cant_fail(identity_of(open_folder(dir / "tree/sub"))), before);
}

TEST(InFolder, OpensForReadingAndListsThroughTheFolderHandle) {
  TempDir dir;
  write_file(dir / "tree/b", "bee");
  write_file(dir / "tree/a", "ay");
  fs::create_directories(dir / "tree/sub");
  fs::create_symlink(dir / "tree/a", dir / "tree/link");
  const File folder = open_folder(dir / "tree");

  // Read shared, as a path's open for reading is: another reader may come, a creator may not.
  Result<File> opened = open_shared_in(folder, "b");
  ASSERT_THAT(opened, Succeeded());
  EXPECT_THAT(open_file(dir / "tree/b", OpenMode::kReadShared), Succeeded());
  EXPECT_THAT(open_file(dir / "tree/b", OpenMode::kLock),
              FailedWith("Resource temporarily unavailable (os error 11)"));
  EXPECT_THAT(open_shared_in(folder, "missing"), FailedWith("No such file or directory (os error 2)"));

  // The same listing as by path, links listed as links; listing twice gives it twice, so the
  // handle's own position is untouched.
  const std::vector<DirectoryEntry> by_path = cant_fail(list_directory(dir / "tree"));
  EXPECT_EQ(by_path, (std::vector<DirectoryEntry>{{"a", EntryKind::kRegular},
                                                  {"b", EntryKind::kRegular},
                                                  {"link", EntryKind::kSymlink},
                                                  {"sub", EntryKind::kDirectory}}));
  EXPECT_EQ(cant_fail(list_directory(folder)), by_path);
  EXPECT_EQ(cant_fail(list_directory(folder)), by_path);

  // The handle lists its folder wherever it went.
  fs::rename(dir / "tree", dir / "moved");
  EXPECT_EQ(cant_fail(list_directory(folder)), by_path);
}

}  // namespace
}  // namespace tarnwhistle::platform
