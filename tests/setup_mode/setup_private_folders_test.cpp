// The launcher's data folder, program folder and game root are the user's alone, so another local
// user can neither open nor lock anything in them (flock needs only a read-only descriptor): a
// fresh installation is made so, one that an earlier build left open to others is narrowed by
// the first run of any kind, and a game root of another user is refused before Setup writes
// anything. The other user is nobody, in a process of its own; LOCALAPPDATA lies in a folder
// that everyone may pass through, as a home's .local/share does.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/result.h"
#include "platform/os_error.h"
#include "setup_fixture.h"
#include "support/ntfs_mount.h"
#include "support/other_user_hold.h"
#include "support/other_user_run.h"

namespace tarnwhistle::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kReference = "0123456789abcdef0123456789abcdef";

unsigned mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

class SetupPrivateFolders : public SetupMachine {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "the other user is nobody, which only root can become";
    }
    fs::create_directories(appdata());
    fs::permissions(appdata(), fs::perms(0755));
    let_others_through(dir_.path(), dir_.path());
  }

  [[nodiscard]] fs::path program_folder() const { return installed_launcher().parent_path(); }

  // The launcher's folders and everything in them, the folders themselves included.
  [[nodiscard]] std::vector<fs::path> launcher_entries() const {
    std::vector<fs::path> entries;
    for (const fs::path& top : {storage(), program_folder(), game_root()}) {
      if (!fs::exists(fs::symlink_status(top))) {
        continue;
      }
      entries.push_back(top);
      for (const auto& entry : fs::recursive_directory_iterator(top)) {
        entries.push_back(entry.path());
      }
    }
    return entries;
  }

  // An installation with its game, started once, as a user has it after a few days.
  void install_and_start() {
    const auto installed = install(game_root());
    ASSERT_EQ(installed.outcome.exit_code, 0) << installed.outcome.err << installed.report;
    add_signed_version(game_root(), kReference);
    (void)start_launcher();
  }

  // Every folder of the launcher's as an earlier build made it (0755), every file 0644 but the
  // executables (0755), the lock files included. The data folder, program folder and game root
  // get `top_mode`: an earlier build left one that the user had made 0775 or 0777 as it was.
  void open_up_as_an_earlier_build_did(unsigned top_mode = 0755) {
    const std::vector<fs::path> tops = {storage(), program_folder(), game_root()};
    for (const fs::path& entry : launcher_entries()) {
      const auto status = fs::symlink_status(entry);
      if (fs::is_directory(status)) {
        const bool top = std::find(tops.begin(), tops.end(), entry) != tops.end();
        fs::permissions(entry, fs::perms(top ? top_mode : 0755));
      } else if (fs::is_regular_file(status)) {
        const bool executable = (mode_of(entry) & 0100) != 0;
        fs::permissions(entry, fs::perms(executable ? 0755 : 0644));
      }
    }
  }
};

TEST_F(SetupPrivateFolders, AFreshInstallationIsTheUsersAlone) {
  install_and_start();
  for (const fs::path& folder : {storage(), bootstrap(), program_folder(), game_root()}) {
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  }
  const std::vector<fs::path> entries = launcher_entries();
  ASSERT_GT(entries.size(), 10u);
  EXPECT_EQ(held_by_other_user(entries), std::vector<fs::path>{});
}

// Whichever run comes first after the new build arrives narrows the folders, and the
// installation goes on working: each run succeeds as it did before.
TEST_F(SetupPrivateFolders, AnEarlierBuildsInstallationIsNarrowedByTheFirstRunOfAnyKind) {
  struct Case {
    std::string_view name;
    std::function<void()> first_run;
  };
  const std::vector<Case> cases = {
      {"Setup info",
       [this] {
         const auto run = info();
         EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.err;
         EXPECT_EQ(run.report, expected_info(game_root(), true));
       }},
      {"Setup reinstall",
       [this] {
         const auto run = install(game_root());
         EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.err << run.report;
       }},
      {"a direct start",
       [this] {
         // Without a display the window cannot open; everything before it has run.
         const ProcessOutcome run = start_launcher();
         EXPECT_EQ(run.err.find("Launcher update refused"), std::string::npos) << run.err;
       }},
      {"Setup uninstall keeping the game",
       [this] {
         const auto run = uninstall("false");
         EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.err << run.report;
       }},
  };
  for (const unsigned top_mode : {0755u, 0775u, 0777u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << ", top folders " << std::oct << top_mode);
      fs::remove_all(appdata());
      fs::remove_all(game_root());
      fs::create_directories(appdata());
      fs::permissions(appdata(), fs::perms(0755));
      install_and_start();
      open_up_as_an_earlier_build_did(top_mode);
      const std::vector<fs::path> entries = launcher_entries();
      // The fixture holds what the fault needs: before the first run another user can hold them.
      ASSERT_EQ(held_by_other_user({storage() / "install.json", game_root() / "operation.lock"}),
                (std::vector<fs::path>{storage() / "install.json", game_root() / "operation.lock"}));

      c.first_run();
      EXPECT_EQ(held_by_other_user(launcher_entries()), std::vector<fs::path>{});
      EXPECT_EQ(held_by_other_user(entries), std::vector<fs::path>{});
    }
  }
}

TEST_F(SetupPrivateFolders, AGameRootTheUserMadeIsTakenOverAndOneOfAnotherUserIsRefused) {
  // Empty and open to others, as mkdir leaves it: the install makes it the user's alone.
  fs::create_directories(game_root());
  fs::permissions(game_root(), fs::perms(0755));
  const auto taken = install(game_root());
  ASSERT_EQ(taken.outcome.exit_code, 0) << taken.outcome.err << taken.report;
  EXPECT_EQ(mode_of(game_root()), 0700u);
  EXPECT_EQ(held_by_other_user(launcher_entries()), std::vector<fs::path>{});

  // Another user's empty folder: refused before Setup writes anything, and left as it is.
  const fs::path theirs = dir_ / "theirs";
  fs::create_directories(theirs);
  fs::permissions(theirs, fs::perms(0777));
  ASSERT_EQ(::chown(theirs.c_str(), kNobody, kNobody), 0);
  fs::remove_all(appdata());
  fs::create_directories(appdata());
  const auto before = snapshot(appdata());
  const auto refused = install(theirs);
  EXPECT_EQ(refused.outcome.exit_code, 2);
  EXPECT_EQ(refused.outcome.err,
            "Installer refused: " + wrap_text("Filesystem refused: {}", platform::kNotPrivateText) +
                "\n");
  EXPECT_EQ(snapshot(appdata()), before);
  EXPECT_FALSE(fs::exists(storage() / "install-pending.json"));
  EXPECT_EQ(mode_of(theirs), 0777u);
  EXPECT_TRUE(fs::is_empty(theirs));
}

// On a partition whose owners and modes come from its mount (NTFS through ntfs-3g) every entry
// shows root and 0777, also the lock files the user has just made there: nothing can be judged
// or narrowed, so the mount's word is taken, as before lock files were made private.
TEST_F(SetupPrivateFolders, ANormalUserInstallsIntoAGameRootOnAnNtfsPartition) {
  const NtfsMount partition(dir_.path());
  ASSERT_TRUE(partition.mounted());
  const fs::path setup_copy =
      other_user_copy(TW_LAUNCHER_TEST_PATH, dir_.path(), dir_.path() / "bin");
  ASSERT_EQ(::chown(appdata().c_str(), kNobody, kNobody), 0);
  const fs::path reports = dir_ / "reports-of-nobody";
  fs::create_directories(reports);
  ASSERT_EQ(::chown(reports.c_str(), kNobody, kNobody), 0);
  const fs::path root = partition.path() / "Games" / "Tarnwhistle";

  const auto run_setup = [&](const std::vector<std::string>& options, std::string_view report) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--installer-report", (reports / report).string()});
    return run_as_other_user(setup_copy.string(), args,
                             {{"LOCALAPPDATA", appdata().string()}, {"PATH", "/usr/bin:/bin"}});
  };
  const ProcessOutcome installed =
      run_setup({"--installer-operation", "install", "--game-root", root.string()}, "install");
  ASSERT_EQ(installed.exit_code, 0) << installed.err;
  EXPECT_TRUE(fs::exists(root / "operation.lock"));
  // The user's own folders beside it are still the user's alone.
  for (const fs::path& folder : {storage(), bootstrap(), installed_launcher().parent_path()}) {
    EXPECT_EQ(mode_of(folder), 0700u) << folder;
  }
  const ProcessOutcome again =
      run_setup({"--installer-operation", "install", "--game-root", root.string()}, "reinstall");
  EXPECT_EQ(again.exit_code, 0) << again.err;
  const ProcessOutcome removed =
      run_setup({"--installer-operation", "uninstall", "--remove-game", "true"}, "uninstall");
  EXPECT_EQ(removed.exit_code, 0) << removed.err;
}

}  // namespace
}  // namespace tarnwhistle::testing
