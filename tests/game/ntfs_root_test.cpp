// A game root on a partition whose owners and modes come from its mount options (NTFS through
// ntfs-3g, as a data partition shared with Windows is mounted): every entry there shows root as
// its owner and mode 0777 whoever made it, so the rule that keeps lock files and folders the
// user's alone can judge nothing there and accepts what the mount shows. A user other than root
// installs a release into such a root and verifies it. The file system has no RENAME_NOREPLACE
// either, so a move there takes two calls: an install killed between them must leave a root that
// Setup and the next install accept.
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/ntfs_mount.h"
#include "support/other_user_run.h"
#include "user_child_fixture.h"
#include "test/release_key.h"

namespace tarnwhistle::testing {
namespace {

namespace fs = std::filesystem;

class NtfsGameRoot : public UserChildTest {
 protected:
  // Signed as the test flavour's launcher trusts, so its Setup reads the versions installed here.
  static void SetUpTestSuite() {
    sign_releases_with(SigningKey::from_private_key_pem(
        read_file(embedded_config::test_release_private_key_file())));
  }

  void SetUp() override {
    UserChildTest::SetUp();
    if (IsSkipped()) {
      return;
    }
    publish(release_plan(5, "release-5", "build-5", "1.5.0"));
    partition_ = std::make_unique<NtfsMount>(scratch_.path());
    ASSERT_TRUE(partition_->mounted());
    ntfs_root_ = partition_->path() / "Tarnwhistle";
  }

  // The crash child run as the other user on the partition's root.
  ProcessOutcome run_as_user(std::string_view point, int occurrence,
                             const std::vector<std::string>& operation = {}) {
    return run_child_as(kNobody, "", ntfs_root_, point, occurrence, operation);
  }

  [[nodiscard]] std::string log() const { return log_of(ntfs_root_); }

  std::unique_ptr<NtfsMount> partition_;
  fs::path ntfs_root_;
};

TEST_F(NtfsGameRoot, ANormalUserInstallsAndVerifiesARelease) {
  const ProcessOutcome installed = run_as_user("none", 0);
  ASSERT_EQ(installed.exit_code, 0) << log();
  // What the mount shows, whoever made it: the rule had nothing to judge.
  EXPECT_EQ(fs::status(ntfs_root_ / "operation.lock").permissions(), fs::perms::all);
  const ProcessOutcome verified = run_as_user("none", 0, {"verify"});
  EXPECT_EQ(verified.exit_code, 0) << log();
}

// Each move of the install, of a folder (staging to versions) or of a file (the manifest, its
// signature and the archive into their download folder, the commit record), is killed in turn
// between its two calls. Whatever it leaves, Setup reinstalls and uninstalls, keeping the game
// and removing it, and the next install completes.
TEST_F(NtfsGameRoot, AnInstallKilledInsideAnyMoveLeavesARootThatSetupAndTheNextInstallAccept) {
  const fs::path setup = other_user_copy(TW_LAUNCHER_TEST_PATH, scratch_.path(),
                                         scratch_.path() / "bin");
  const fs::path appdata = scratch_ / "appdata";
  const fs::path reports = scratch_ / "reports";
  int runs = 0;
  const auto run_setup = [&](std::vector<std::string> options) {
    options.insert(options.end(),
                   {"--installer-report", (reports / fmt::format("{}.json", ++runs)).string()});
    return run_as_other_user(setup.string(), options,
                             {{"LOCALAPPDATA", appdata.string()}, {"PATH", "/usr/bin:/bin"}});
  };
  const std::vector<std::string> install = {"--installer-operation", "install", "--game-root",
                                            ntfs_root_.string()};
  const auto uninstall = [](std::string_view remove_game) {
    return std::vector<std::string>{"--installer-operation", "uninstall", "--remove-game",
                                    std::string(remove_game)};
  };

  for (const std::string_view point : {"move.flagless_folder", "move.flagless_file"}) {
    int kills = 0;
    for (int pass = 1;; ++pass) {
      SCOPED_TRACE(fmt::format("killed at pass {} through {}", pass, point));
      fs::remove_all(ntfs_root_);
      fs::remove(ntfs_root_.string() + ".child.log");
      for (const fs::path& folder : {appdata, reports}) {
        fs::remove_all(folder);
        fs::create_directories(folder);
        ASSERT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
      }
      const ProcessOutcome installed = run_setup(install);
      ASSERT_EQ(installed.exit_code, 0) << installed.err;

      const ProcessOutcome killed = run_as_user(point, pass);
      if (killed.signal == 0) {
        // The install passed the point fewer times: every move has had its kill.
        ASSERT_EQ(killed.exit_code, 0) << log();
        break;
      }
      ASSERT_EQ(killed.signal, 9) << log();
      ++kills;

      const ProcessOutcome reinstalled = run_setup(install);
      EXPECT_EQ(reinstalled.exit_code, 0) << reinstalled.err;
      const ProcessOutcome kept = run_setup(uninstall("false"));
      EXPECT_EQ(kept.exit_code, 0) << kept.err;
      const ProcessOutcome installed_again = run_setup(install);
      EXPECT_EQ(installed_again.exit_code, 0) << installed_again.err;
      const ProcessOutcome rerun = run_as_user("none", 0);
      EXPECT_EQ(rerun.exit_code, 0) << log();
      const ProcessOutcome verified = run_as_user("none", 0, {"verify"});
      EXPECT_EQ(verified.exit_code, 0) << log();
      const ProcessOutcome removed = run_setup(uninstall("true"));
      EXPECT_EQ(removed.exit_code, 0) << removed.err;
    }
    // A point the install never reaches would test nothing.
    EXPECT_GT(kills, 0) << point;
  }
}

}  // namespace
}  // namespace tarnwhistle::testing
