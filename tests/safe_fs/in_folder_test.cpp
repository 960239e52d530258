// Reaching entries through a folder opened once: the same results and texts as the operations
// by path, except that a link at the name is refused by the open itself; and a folder reopened by
// its path that must still be the one held.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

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

constexpr std::string_view kBusy = "Filesystem refused: Resource temporarily unavailable (os error 11)";
constexpr std::string_view kGone = "Filesystem refused: No such file or directory (os error 2)";

TEST(OpenRegularFileIn, GivesWhatTheOpenByPathGivesForEachKindOfEntry) {
  TempDir dir;
  fs::create_directories(dir / "tree/folder");
  write_file(dir / "tree/file", "hello");
  ASSERT_EQ(::mkfifo((dir / "tree/fifo").c_str(), 0644), 0);
  auto writer = create_new_file(dir / "tree/being-written");
  ASSERT_THAT(writer, Succeeded());
  const platform::File folder = cant_fail(open_directory(dir / "tree"));

  struct Case {
    std::string name;
    std::string text;  // empty: opens
  };
  for (const Case& c : {Case{"file", ""}, Case{"fifo", "Regular file required"},
                        Case{"folder", "Regular file required"}, Case{"missing", std::string(kGone)},
                        Case{"being-written", std::string(kBusy)}}) {
    SCOPED_TRACE(c.name);
    const Result<platform::File> in_folder = open_regular_file_in(folder, c.name);
    const Result<platform::File> by_path = open_regular_file(dir / "tree" / c.name);
    if (c.text.empty()) {
      ASSERT_THAT(in_folder, Succeeded());
      EXPECT_THAT(by_path, Succeeded());
      std::string buffer(8, '\0');
      EXPECT_EQ(cant_fail(in_folder->read(buffer)), 5u);
    } else {
      EXPECT_THAT(in_folder, FailedWith(c.text));
      EXPECT_THAT(by_path, FailedWith(c.text));
    }
  }
}

TEST(OpenRegularFileIn, ALinkAtTheNameIsRefusedAndNeverFollowed) {
  TempDir dir;
  fs::create_directories(dir / "tree");
  write_file(dir / "outside", "secret");
  fs::create_symlink(dir / "outside", dir / "tree/link");
  const platform::File folder = cant_fail(open_directory(dir / "tree"));
  EXPECT_THAT(open_regular_file_in(folder, "link"),
              FailedWith("Filesystem refused: Too many levels of symbolic links (os error 40)"));
  EXPECT_THAT(open_regular_file_in(folder, "../outside"),
              FailedWith("Filesystem refused: Invalid argument (os error 22)"));
}

TEST(OpenSameDirectory, OnlyTheFolderHeldStillAtItsPathPasses) {
  using Change = std::function<void(const fs::path& dir)>;
  struct Case {
    std::string name;
    Change change;
    std::string text;  // empty: passes
  };
  const std::vector<Case> cases = {
      {"untouched", [](const fs::path&) {}, ""},
      {"renamed back", [](const fs::path& d) {
         fs::rename(d / "tree", d / "away");
         fs::rename(d / "away", d / "tree");
       }, ""},
      {"moved away", [](const fs::path& d) { fs::rename(d / "tree", d / "away"); },
       std::string(kGone)},
      {"swapped for another folder", [](const fs::path& d) {
         fs::rename(d / "tree", d / "away");
         fs::create_directory(d / "tree");
       }, std::string(kGone)},
      {"swapped for a link to it", [](const fs::path& d) {
         fs::rename(d / "tree", d / "away");
         fs::create_directory_symlink(d / "away", d / "tree");
       }, "Link/reparse path refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    fs::create_directories(dir / "tree");
    const platform::File held = cant_fail(open_directory(dir / "tree"));
    const platform::FileIdentity identity = cant_fail(platform::identity_of(held));
    c.change(dir.path());
    // The check by identity alone, which opens nothing for reading, judges alike.
    if (c.text.empty()) {
      EXPECT_THAT(open_same_directory(dir / "tree", identity), Succeeded());
      EXPECT_THAT(check_same_directory(dir / "tree", identity), Succeeded());
    } else {
      EXPECT_THAT(open_same_directory(dir / "tree", identity), FailedWith(c.text));
      EXPECT_THAT(check_same_directory(dir / "tree", identity), FailedWith(c.text));
    }
  }
}

}  // namespace
}  // namespace tarnwhistle::safe_fs
