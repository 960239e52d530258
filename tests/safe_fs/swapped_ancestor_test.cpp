// The window between the link inspection and the platform call: a folder swapped for a link
// after the inspection passed must not redirect a removal, a move or a folder creation.
// The race cannot be timed, so each case runs the inspection, swaps, then makes the platform
// call that the safe operation makes next.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "safe_fs/safe_fs.h"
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

constexpr std::string_view kLoop = "Too many levels of symbolic links (os error 40)";

struct Case {
  std::string name;
  // The path the operation inspects; its folder `game/data` is swapped afterwards.
  std::string inspected;
  std::function<Status(const fs::path& root)> platform_call;
};

TEST(SwappedAncestor, StopsTheCallThatFollowsAPassedInspection) {
  const std::vector<Case> cases = {
      {"remove", "game/data/file.pck",
       [](const fs::path& root) { return platform::remove_file(root / "game/data/file.pck"); }},
      {"move out", "game/data/file.pck",
       [](const fs::path& root) {
         return platform::move_no_replace(root / "game/data/file.pck", root / "game/taken");
       }},
      {"move in", "game/data/file.pck",
       [](const fs::path& root) {
         return platform::move_no_replace(root / "game/staged", root / "game/data/new.pck");
       }},
      {"replace", "game/data/file.pck",
       [](const fs::path& root) {
         return platform::move_replace(root / "game/staged", root / "game/data/file.pck");
       }},
      {"folders", "game/data/new/folder",
       [](const fs::path& root) {
         return platform::create_directories(root / "game/data/new/folder");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "game/data/file.pck", "game");
    write_file(dir / "game/staged", "staged");
    write_file(dir / "outside/file.pck", "outside");
    ASSERT_THAT(refuse_reparse(dir / c.inspected), Succeeded());
    fs::rename(dir / "game/data", dir / "game/aside");
    fs::create_symlink(dir / "outside", dir / "game/data");

    EXPECT_THAT(c.platform_call(dir.path()), FailedWith(std::string(kLoop)));
    EXPECT_EQ(read_file(dir / "outside/file.pck"), "outside");
    EXPECT_EQ(read_file(dir / "game/staged"), "staged");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "outside"), fs::directory_iterator()), 1);
  }
}

TEST(SwappedAncestor, SetupsRemovalSeesTheFilesystemText) {
  // What the inventory removal reports when its folder was swapped in that window, and what it
  // reports once the swap is there before its inspection.
  TempDir dir;
  write_file(dir / "game/data/file.pck", "game");
  write_file(dir / "outside/file.pck", "outside");
  fs::rename(dir / "game/data", dir / "game/aside");
  fs::create_symlink(dir / "outside", dir / "game/data");
  EXPECT_THAT(filesystem_refused(platform::remove_file(dir / "game/data/file.pck")),
              FailedWith("Filesystem refused: " + std::string(kLoop)));
  EXPECT_THAT(remove_file(dir / "game/data/file.pck"), FailedWith("Link/reparse path refused"));
  EXPECT_EQ(read_file(dir / "outside/file.pck"), "outside");
}

}  // namespace
}  // namespace tarnwhistle::safe_fs
