// A game root that the user cannot make, or makes but cannot write, refuses the install with the
// file system's own words and leaves neither a pending journal nor a folder of its own behind, so
// the user's next Setup into a root that the user may write completes. The user is nobody, in a
// process of its own: root may write anywhere.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "setup_fixture.h"
#include "support/full_mount.h"
#include "support/other_user_hold.h"
#include "support/other_user_run.h"

namespace tarnwhistle::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInstallComplete =
    R"({"format":1,"message":"Setup operation complete","ok":true,"operation":"install"})";

class SetupUnwritableRoot : public SetupMachine {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "the user is nobody, which only root can become";
    }
    setup_copy_ = other_user_copy(TW_LAUNCHER_TEST_PATH, dir_.path(), dir_ / "bin");
    fs::create_directories(reports());
    ASSERT_EQ(::chown(reports().c_str(), kNobody, kNobody), 0);
  }

  [[nodiscard]] fs::path reports() const { return dir_ / "reports-of-nobody"; }

  // A folder of nobody's own, where nobody may make a game root.
  fs::path folder_of_nobody(const fs::path& folder) {
    fs::create_directories(folder);
    EXPECT_EQ(::chown(folder.c_str(), kNobody, kNobody), 0);
    let_others_through(dir_.path(), folder);
    return folder;
  }

  // A data folder of nobody's own with nothing of the launcher in it yet.
  void fresh_appdata() {
    fs::remove_all(appdata());
    folder_of_nobody(appdata());
  }

  // Setup install into `root` as nobody, with its report.
  SetupRun install_as_nobody(const fs::path& root) {
    const fs::path report = reports() / fmt::format("install-{}", ++reports_made_);
    SetupRun run;
    run.outcome = run_as_other_user(
        setup_copy_.string(),
        {"--installer-operation", "install", "--game-root", root.string(), "--installer-report",
         report.string()},
        {{"LOCALAPPDATA", appdata().string()}, {"PATH", "/usr/bin:/bin"}});
    if (fs::exists(report)) {
      run.report = read_file(report);
    }
    return run;
  }

 private:
  fs::path setup_copy_;
  int reports_made_ = 0;
};

TEST_F(SetupUnwritableRoot, ARefusedRootLeavesNoJournalAndTheNextSetupGoesElsewhere) {
  // A folder of root's that others may only pass through, as /opt is.
  const fs::path opt = dir_ / "opt";
  fs::create_directories(opt);
  fs::permissions(opt, fs::perms(0755));
  let_others_through(dir_.path(), opt);
  // A disk with no block left: the root and its parent are made, the probe's bytes are not.
  const FullMount full(dir_ / "full");
  if (!full.error().empty()) {
    GTEST_SKIP() << full.error();
  }
  ASSERT_EQ(fs::space(full.path()).available, 0u);
  const fs::path on_full_disk = folder_of_nobody(full.path() / "home");

  struct Case {
    std::string_view name;
    fs::path root;
    // The first folder the install would have made: none of it may remain.
    fs::path made;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"a root under a folder the user may not write", opt / "Tarnwhistle", opt / "Tarnwhistle",
       "Filesystem refused: Permission denied (os error 13)"},
      {"a root made on a full disk", on_full_disk / "Games" / "Tarnwhistle",
       on_full_disk / "Games", "Filesystem refused: No space left on device (os error 28)"},
  };
  // One case; a failed assertion ends only its own case.
  const auto refused_then_elsewhere = [&](const Case& c) {
    fresh_appdata();
    const auto refused = install_as_nobody(c.root);
    EXPECT_EQ(refused.outcome.exit_code, 2);
    EXPECT_EQ(refused.outcome.err, "Installer refused: " + c.refusal + "\n");
    EXPECT_EQ(refused.report,
              fmt::format(R"({{"format":1,"message":"{}","ok":false,"operation":"install"}})",
                          c.refusal));
    EXPECT_FALSE(fs::exists(storage() / "install-pending.json"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(c.made))) << c.made;

    const fs::path elsewhere = folder_of_nobody(dir_ / "mine") / "Tarnwhistle";
    fs::remove_all(elsewhere);
    const auto installed = install_as_nobody(elsewhere);
    EXPECT_EQ(installed.outcome.exit_code, 0) << installed.outcome.err;
    ASSERT_EQ(installed.report, kInstallComplete);
    EXPECT_EQ(read_file(storage() / "install.json"),
              fmt::format(R"({{"format":1,"game_root":"{}"}})", elsewhere.string()));
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    refused_then_elsewhere(c);
  }
}

}  // namespace
}  // namespace tarnwhistle::testing
