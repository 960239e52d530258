// Filling a new folder through open folder handles: the files land where their paths say, with
// the same refusals as the path operations, and a folder swapped after it was made (for a link
// or for another folder) never lets a write through a link and never passes the final check.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "safe_fs/new_tree.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::safe_fs {
namespace {

namespace fs = std::filesystem;
using testing::FailedWith;
using testing::read_file;
using testing::Succeeded;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view kExists = "Filesystem refused: File exists (os error 17)";
constexpr std::string_view kGone = "Filesystem refused: No such file or directory (os error 2)";

std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(
      std::distance(fs::recursive_directory_iterator(folder), fs::recursive_directory_iterator()));
}

// A game folder `game` with a new tree `game/payload`, and a folder `outside` with one file,
// which nothing here may ever change.
struct Game {
  Game() {
    write_file(dir / "outside/keep.txt", "outside");
    EXPECT_THAT(create_directory(root(), NewDirectory::kRequired), Succeeded());
  }
  [[nodiscard]] fs::path root() const { return dir / "game/payload"; }
  [[nodiscard]] NewTree open_tree() const {
    Result<NewTree> tree = NewTree::open(root());
    EXPECT_THAT(tree, Succeeded());
    return std::move(*tree);
  }
  // Moves `folder` aside and puts a link to `outside` in its place.
  void swap_for_link(const fs::path& folder) const {
    fs::rename(folder, dir / "aside");
    fs::create_directory_symlink(dir / "outside", folder);
  }
  // Moves `folder` aside and makes an empty folder in its place.
  void swap_for_folder(const fs::path& folder) const {
    fs::rename(folder, dir / "aside");
    fs::create_directory(folder);
  }
  void expect_outside_untouched() const {
    EXPECT_EQ(entries_in(dir / "outside"), 1u);
    EXPECT_EQ(read_file(dir / "outside/keep.txt"), "outside");
  }

  TempDir dir;
};

Status create(NewTree& tree, std::string_view path, std::string_view bytes = "bytes") {
  TW_ASSIGN_OR_RETURN(const platform::File file, tree.create_new_file(path));
  return file.write_all(bytes);
}

TEST(NewTree, FilesLandAtTheirPathsInAnyOrderAndTheTreeSeals) {
  const Game game;
  NewTree tree = game.open_tree();
  // Back and forth between folders, deeper and shallower, and a file in the root itself.
  const std::vector<std::string> paths = {
      "data/x/one", "data/y/two", "data/x/three", "data/x/deep/four", "data/five", "six",
      "data/y/deeper/still/seven"};
  for (const std::string& path : paths) {
    ASSERT_THAT(create(tree, path, "content of " + path), Succeeded()) << path;
  }
  EXPECT_THAT(tree.seal(), Succeeded());
  for (const std::string& path : paths) {
    EXPECT_EQ(read_file(game.root() / path), "content of " + path);
  }
  EXPECT_EQ(entries_in(game.root()), paths.size() + 6);  // data, x, y, deep, deeper, still
}

TEST(NewTree, ANewFileIsHeldExclusivelyAndNeverOverwritten) {
  const Game game;
  NewTree tree = game.open_tree();
  Result<platform::File> file = tree.create_new_file("data/file");
  ASSERT_THAT(file, Succeeded());
  // Nobody can open it while it is being filled, as with create_new_file.
  EXPECT_THAT(open_regular_file(game.root() / "data/file"),
              FailedWith("Filesystem refused: Resource temporarily unavailable (os error 11)"));
  ASSERT_THAT(file->write_all("first"), Succeeded());
  file->close();
  EXPECT_THAT(tree.create_new_file("data/file"), FailedWith(std::string(kExists)));
  EXPECT_EQ(read_file(game.root() / "data/file"), "first");
}

// What stands in the way before the file is created gives the refusal that create_directory
// and create_new_file give for the same path.
TEST(NewTree, PlantedEntriesGetThePathOperationsTexts) {
  struct Case {
    const char* name;
    std::string target;
    std::function<void(const fs::path& root, const fs::path& outside)> plant;
    std::string_view expected;
  };
  const std::vector<Case> cases = {
      {"link at the file's name",
       "data/file",
       [](const fs::path& r, const fs::path& o) {
         fs::create_directories(r / "data");
         fs::create_symlink(o / "keep.txt", r / "data/file");
       },
       "Link/reparse path refused"},
      {"dangling link at the file's name",
       "data/file",
       [](const fs::path& r, const fs::path& o) {
         fs::create_directories(r / "data");
         fs::create_symlink(o / "missing.txt", r / "data/file");
       },
       "Link/reparse path refused"},
      {"link at a folder's name",
       "data/x/file",
       [](const fs::path& r, const fs::path& o) { fs::create_directory_symlink(o, r / "data"); },
       "Link/reparse path refused"},
      {"link at a deeper folder's name",
       "data/x/file",
       [](const fs::path& r, const fs::path& o) {
         fs::create_directories(r / "data");
         fs::create_directory_symlink(o, r / "data/x");
       },
       "Link/reparse path refused"},
      {"file at a folder's name",
       "data/x/file",
       [](const fs::path& r, const fs::path&) { write_file(r / "data/x", "file"); },
       kExists},
      {"file at the file's name",
       "data/x/file",
       [](const fs::path& r, const fs::path&) { write_file(r / "data/x/file", "file"); }, kExists},
      {"folder at the file's name",
       "data/x/file",
       [](const fs::path& r, const fs::path&) { fs::create_directories(r / "data/x/file"); },
       kExists},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path ours = dir / "ours";
    const fs::path theirs = dir / "theirs";
    write_file(dir / "outside/keep.txt", "outside");
    ASSERT_THAT(create_directory(ours, NewDirectory::kRequired), Succeeded());
    Result<NewTree> tree = NewTree::open(ours);
    ASSERT_THAT(tree, Succeeded());
    c.plant(ours, dir / "outside");
    fs::create_directories(theirs);
    c.plant(theirs, dir / "outside");
    const std::string& target = c.target;

    const Result<platform::File> created = tree->create_new_file(target);
    EXPECT_THAT(created, FailedWith(std::string(c.expected)));
    // The path operations, on the same planted tree.
    Status by_path = create_directory((theirs / target).parent_path(), NewDirectory::kMayExist);
    if (by_path) {
      Result<platform::File> file = create_new_file(theirs / target);
      by_path = file ? Status{} : Status(std::unexpected(file.error()));
    }
    EXPECT_THAT(by_path, FailedWith(std::string(c.expected)));
    EXPECT_EQ(entries_in(dir / "outside"), 1u);
    EXPECT_EQ(read_file(dir / "outside/keep.txt"), "outside");
  }
}

// A folder that was made and used, then moved away and replaced, between two files.
TEST(NewTree, AFolderSwappedAfterUseIsNeverWrittenThroughAndFailsTheSeal) {
  struct Case {
    const char* name;
    std::vector<std::string> before;  // files created before the swap
    std::function<void(const Game& game)> swap;
    std::string after;                             // the file created after the swap
    std::optional<std::string_view> after_result;  // nothing: it is created (in the moved folder)
    std::string_view seal_result;
  };
  const std::vector<Case> cases = {
      {"its own folder for a link, still open",
       {"data/x/one"},
       [](const Game& g) { g.swap_for_link(g.root() / "data/x"); },
       "data/x/two",
       std::nullopt,
       "Link/reparse path refused"},
      {"an ancestor folder for a link, still open",
       {"data/x/one"},
       [](const Game& g) { g.swap_for_link(g.root() / "data"); },
       "data/x/two",
       std::nullopt,
       "Link/reparse path refused"},
      {"a folder for a link, opened again from its parent",
       {"data/x/one", "data/y/one"},
       [](const Game& g) { g.swap_for_link(g.root() / "data/x"); },
       "data/x/two",
       "Link/reparse path refused",
       "Link/reparse path refused"},
      {"a folder for another folder, still open",
       {"data/x/one"},
       [](const Game& g) { g.swap_for_folder(g.root() / "data/x"); },
       "data/x/two",
       std::nullopt,
       kGone},
      {"a folder for another folder, opened again from its parent",
       {"data/x/one", "data/y/one"},
       [](const Game& g) { g.swap_for_folder(g.root() / "data/x"); },
       "data/x/two",
       kGone,
       kGone},
      {"the tree's own folder for a link",
       {"one"},
       [](const Game& g) { g.swap_for_link(g.root()); },
       "two",
       std::nullopt,
       "Link/reparse path refused"},
      {"a folder above the tree for a link",
       {"one"},
       [](const Game& g) { g.swap_for_link(g.dir / "game"); },
       "two",
       std::nullopt,
       "Link/reparse path refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Game game;
    NewTree tree = game.open_tree();
    for (const std::string& path : c.before) {
      ASSERT_THAT(create(tree, path), Succeeded()) << path;
    }
    c.swap(game);
    const Status after = create(tree, c.after);
    if (c.after_result) {
      EXPECT_THAT(after, FailedWith(std::string(*c.after_result)));
    } else {
      EXPECT_THAT(after, Succeeded());
    }
    EXPECT_THAT(tree.seal(), FailedWith(std::string(c.seal_result)));
    game.expect_outside_untouched();
  }
}

}  // namespace
}  // namespace tarnwhistle::safe_fs
