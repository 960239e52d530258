// The mutating file-system calls never follow a link in a path's folders: a link swapped into an
// ancestor after the caller's inspection fails the call, and nothing outside changes.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "support/open_descriptors.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::platform {
namespace {

namespace fs = std::filesystem;
using testing::FailedWith;
using testing::open_descriptor_count;
using testing::read_file;
using testing::Succeeded;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view kLoop = "Too many levels of symbolic links (os error 40)";

// A root with one file, a folder outside it, and `root/swapped`: a link to the outside folder,
// standing where a real folder was when the caller inspected the path.
class AncestorLink : public ::testing::Test {
 protected:
  AncestorLink() {
    write_file(dir_ / "root/file", "inside");
    write_file(dir_ / "outside/file", "outside");
    write_file(dir_ / "outside/deeper/file", "outside");
    fs::create_symlink(dir_ / "outside", dir_ / "root/swapped");
  }

  // Paths that pass through the link: as the entry's own folder, and further up.
  [[nodiscard]] std::vector<std::string> through_link() const { return {"file", "deeper/file"}; }
  [[nodiscard]] fs::path via_link(const std::string& rest) const {
    return dir_ / "root/swapped" / rest;
  }
  [[nodiscard]] fs::path outside(const std::string& rest) const { return dir_ / "outside" / rest; }

  void expect_outside_untouched() const {
    EXPECT_EQ(read_file(outside("file")), "outside");
    EXPECT_EQ(read_file(outside("deeper/file")), "outside");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::recursive_directory_iterator(dir_ / "outside")) {
      ++entries;
    }
    EXPECT_EQ(entries, 3u);  // file, deeper, deeper/file
  }

  TempDir dir_;
};

TEST_F(AncestorLink, RemovalIsRefusedAndLeaksNothing) {
  const std::size_t before = open_descriptor_count();
  for (const std::string& rest : through_link()) {
    SCOPED_TRACE(rest);
    EXPECT_THAT(remove_file(via_link(rest)), FailedWith(std::string(kLoop)));
  }
  EXPECT_EQ(open_descriptor_count(), before);
  expect_outside_untouched();
}

TEST_F(AncestorLink, MovesAreRefusedFromAndToIt) {
  using Move = std::function<Status(const fs::path&, const fs::path&)>;
  const std::vector<std::pair<std::string, Move>> moves = {
      {"no replace", move_no_replace},
      {"replace", move_replace},
  };
  for (const auto& [name, move] : moves) {
    for (const std::string& rest : through_link()) {
      SCOPED_TRACE(name + " " + rest);
      EXPECT_THAT(move(via_link(rest), dir_ / "root/moved"), FailedWith(std::string(kLoop)));
      EXPECT_FALSE(fs::exists(dir_ / "root/moved"));
      // Onto an existing file outside, and onto a new name there.
      EXPECT_THAT(move(dir_ / "root/file", via_link(rest)), FailedWith(std::string(kLoop)));
      EXPECT_THAT(move(dir_ / "root/file", via_link(rest + ".new")),
                  FailedWith(std::string(kLoop)));
      EXPECT_EQ(read_file(dir_ / "root/file"), "inside");
    }
  }
  expect_outside_untouched();
}

TEST_F(AncestorLink, FolderCreationIsRefused) {
  for (const std::string rest : {"new", "new/more", "deeper/new", "deeper/new/more"}) {
    SCOPED_TRACE(rest);
    EXPECT_THAT(platform::create_directories(via_link(rest)), FailedWith(std::string(kLoop)));
  }
  expect_outside_untouched();
}

TEST_F(AncestorLink, ALinkAsTheFinalEntryIsNeverFollowed) {
  // The moves flush or lock the entry itself, which refuses a link; the removal takes the link
  // away and leaves what it points at.
  EXPECT_THAT(move_no_replace(dir_ / "root/swapped", dir_ / "root/renamed"),
              FailedWith(std::string(kLoop)));
  EXPECT_THAT(move_replace(dir_ / "root/swapped", dir_ / "root/renamed"),
              FailedWith(std::string(kLoop)));
  EXPECT_THAT(move_replace(dir_ / "root/file", dir_ / "root/swapped"),
              FailedWith(std::string(kLoop)));
  EXPECT_EQ(read_file(dir_ / "root/file"), "inside");
  ASSERT_THAT(remove_file(dir_ / "root/swapped"), Succeeded());
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir_ / "root/swapped")));
  expect_outside_untouched();
}

TEST(ParentFolder, RelativeAndRootPathsKeepTheirMeaning) {
  TempDir dir;
  write_file(dir / "folder/file", "x");
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  EXPECT_THAT(move_no_replace("folder/file", "moved"), Succeeded());
  EXPECT_THAT(move_replace("moved", "folder/file"), Succeeded());
  EXPECT_THAT(platform::create_directories("made/below"), Succeeded());
  EXPECT_THAT(remove_file("folder/file"), Succeeded());
  // A trailing slash still means a folder: the file is not removed through it.
  write_file(dir / "kept", "x");
  EXPECT_THAT(remove_file("kept/"), FailedWith("Not a directory (os error 20)"));
  EXPECT_THAT(remove_file("/"), FailedWith("Is a directory (os error 21)"));
  fs::current_path(previous);
  EXPECT_TRUE(fs::is_directory(dir / "made/below"));
  EXPECT_FALSE(fs::exists(dir / "folder/file"));
  EXPECT_TRUE(fs::exists(dir / "kept"));
}

}  // namespace
}  // namespace tarnwhistle::platform
