// The launcher target rule.
#include "update/launcher_target.h"

#include <gtest/gtest.h>

#include "support/result_matchers.h"
#include "update_fixture.h"

namespace tarnwhistle::update_core {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedWith;

class LauncherTargetTest : public testing::UpdateTest {};

// The bootstrap folder is compared by whole path components. The "bootstrap2" sibling is created
// so that its case has an existing folder, and it is accepted even though its name begins with the
// same text as the bootstrap folder.
TEST_F(LauncherTargetTest, AcceptsAbsoluteExePathsOutsideTheBootstrapFolderUnchanged) {
  fs::create_directories(temp_ / "bootstrap2");
  const std::string base = temp_.path().string();
  // Redundant separators, "." components, the extension in any letter case, and a file not yet
  // present in an existing folder are all accepted. In each case the result compares equal to the
  // path as given, not to a normalized form.
  const std::string accepted[] = {
      base + "/Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe",
      base + "//Programs/./TarnwhistleLauncher///TarnwhistleLauncher.exe",
      base + "/Programs/TarnwhistleLauncher/TarnwhistleLauncher.EXE",
      base + "/Programs/TarnwhistleLauncher/missing-but-folder-exists.Exe",
      // A sibling whose name only begins like the bootstrap folder's.
      base + "/bootstrap2/TarnwhistleLauncher.exe",
  };
  for (const std::string& path : accepted) {
    EXPECT_EQ(launcher_target(context_, path), fs::path(path)) << path;
  }
}

TEST_F(LauncherTargetTest, RefusesEveryOtherTargetWithItsText) {
  // The nested folder exists so that the "bootstrap/sub" case reaches the inside-bootstrap check
  // rather than failing on a missing folder. The link to Programs makes the "link" case refused as
  // a link even though the folder it reaches exists.
  fs::create_directories(context_.bootstrap / "sub");
  fs::create_directory_symlink(temp_ / "Programs", temp_ / "link");
  const std::string base = temp_.path().string();
  const struct {
    std::string path;
    std::string_view text;
  } cases[] = {
      {"Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe", "Fixed launcher target refused"},
      {"", "Fixed launcher target refused"},
      {base + "/Programs/../Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe",
       "Fixed launcher target refused"},
      {base + "/Programs/TarnwhistleLauncher/TarnwhistleLauncher.txt",
       "Fixed launcher target refused"},
      {base + "/Programs/TarnwhistleLauncher/TarnwhistleLauncher", "Fixed launcher target refused"},
      {base + "/Programs/TarnwhistleLauncher/exe", "Fixed launcher target refused"},
      {base + "/Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe.bak",
       "Fixed launcher target refused"},
      {base + "/link/TarnwhistleLauncher/TarnwhistleLauncher.exe", "Link/reparse path refused"},
      {base + "/Missing/TarnwhistleLauncher.exe",
       "Filesystem refused: No such file or directory (os error 2)"},
      {base + "/bootstrap/TarnwhistleLauncher.exe", "Launcher target inside bootstrap refused"},
      {base + "/bootstrap/sub/TarnwhistleLauncher.exe", "Launcher target inside bootstrap refused"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(launcher_target(context_, c.path), FailedWith(c.text)) << c.path;
  }
}

// With the bootstrap folder removed, even the fixture's own launcher path fails as a filesystem
// error, since the check needs the folder in order to compare against it.
TEST_F(LauncherTargetTest, TheBootstrapFolderMustExistToBeComparedWith) {
  fs::remove(context_.bootstrap);
  EXPECT_THAT(launcher_target(context_, launcher()),
              FailedWith("Filesystem refused: No such file or directory (os error 2)"));
}

}  // namespace
}  // namespace tarnwhistle::update_core
