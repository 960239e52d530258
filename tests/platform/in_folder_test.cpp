// Calls on one entry of an open folder: only a plain name of that folder is ever reached, a
// link there is never followed, and the identity tells one folder from another whatever path
// leads to it.
#include <fcntl.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tarnwhistle::platform
