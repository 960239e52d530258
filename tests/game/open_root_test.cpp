// A game root that a normal user made before installing, under a umask of 002 (the default of
// private user groups) or 000, is open to group or others. The install takes it over as the
// user's alone: afterwards no other user can open or lock anything in it.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/other_user_hold.h"
#include "support/other_user_run.h"
#include "user_child_fixture.h"

namespace tarnwhistle::testing {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class OpenGameRoot : public UserChildTest {};

TEST_F(OpenGameRoot, ARootTheUserMadeOpenToOthersIsTheUsersAloneAfterTheInstall) {
  publish(release_plan(5, "release-5", "build-5", "1.5.0"));
  for (const std::string umask : {"002", "000"}) {
    SCOPED_TRACE("made under umask " + umask);
    const fs::path home = scratch_ / ("home-" + umask);
    fs::create_directories(home);
    fs::permissions(home, fs::perms(0755));
    ASSERT_EQ(::chown(home.c_str(), kNormalUser, kNormalUser), 0);
    const fs::path root = home / "Tarnwhistle";
    const ProcessOutcome made =
        run_as_user(kNormalUser, umask, "/bin/mkdir", {root.string()}, {{"PATH", "/usr/bin:/bin"}});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    ASSERT_EQ(mode_of(root), umask == "002" ? 0775u : 0777u);

    const ProcessOutcome installed = run_child_as(kNormalUser, umask, root, "none", 0);
    ASSERT_EQ(installed.exit_code, 0) << log_of(root);
    EXPECT_EQ(mode_of(root), 0700u);
    std::vector<fs::path> entries = {root};
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      entries.push_back(entry.path());
    }
    ASSERT_GT(entries.size(), 10u);
    EXPECT_EQ(held_by_other_user(entries), std::vector<fs::path>{});
    const ProcessOutcome verified = run_child_as(kNormalUser, umask, root, "none", 0, {"verify"});
    EXPECT_EQ(verified.exit_code, 0) << log_of(root);
  }
}

}  // namespace
}  // namespace tarnwhistle::testing
