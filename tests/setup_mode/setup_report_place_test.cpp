// Where Setup's report may go: never where Setup keeps or creates its own files (the launcher's
// data, bootstrap, news and program folders, the game root of the run or of an interrupted
// install), whatever path or mount reaches them, since a report there would stand in Setup's way
// until someone deleted it by hand. Such a path is refused before anything is created, and the
// machine stays as it was for the next Setup.
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "setup_fixture.h"
#include "support/bind_mount.h"
#include "support/other_user_hold.h"

namespace tarnwhistle::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInstallComplete =
    R"({"format":1,"message":"Setup operation complete","ok":true,"operation":"install"})";
constexpr std::string_view kUninstallComplete =
    R"({"format":1,"message":"Setup operation complete","ok":true,"operation":"uninstall"})";
constexpr std::string_view kInsideRefused =
    "Installer report inside launcher or game folders refused";
constexpr std::string_view kFreshRequired = "Installer report must be a fresh absolute file";

struct RefusedReport {
  std::string name;
  std::vector<std::string> options;
  fs::path report;
  std::string_view refusal;
};

class SetupReportPlace : public SetupMachine {
 protected:
  [[nodiscard]] std::vector<std::string> install_options(const fs::path& root) const {
    return {"--installer-operation", "install", "--game-root", root.string()};
  }
  static std::vector<std::string> info_options() { return {"--installer-operation", "info"}; }
  static std::vector<std::string> uninstall_options() {
    return {"--installer-operation", "uninstall", "--remove-game", "false"};
  }

  // Each case ends with code 2 and its refusal on standard error, creates nothing at the report
  // path, and the whole scratch machine is byte for byte what it was before.
  void expect_refused(const std::vector<RefusedReport>& cases) {
    const auto before = snapshot(dir_.path());
    for (const auto& c : cases) {
      const bool existed = fs::exists(fs::symlink_status(c.report));
      const auto run = setup_reporting_to(c.options, c.report);
      EXPECT_EQ(run.outcome.exit_code, 2) << c.name << ": " << run.report;
      EXPECT_EQ(run.outcome.err, fmt::format("Installer refused: {}\n", c.refusal)) << c.name;
      EXPECT_EQ(fs::exists(fs::symlink_status(c.report)), existed) << c.name;
    }
    EXPECT_EQ(snapshot(dir_.path()), before);
  }
};

TEST_F(SetupReportPlace, ReportInsideAnInstallationsFoldersIsRefusedAndChangesNothing) {
  ASSERT_EQ(install(game_root()).report, kInstallComplete);
  const std::string appdata_text = appdata().string();
  const fs::path program_folder = installed_launcher().parent_path();
  const std::vector<fs::path> inside = {
      storage() / "install-pending.json",
      bootstrap() / "transaction.json",
      bootstrap() / "uninstalled.json",
      game_root() / "report.json",
      program_folder / "report.json",
      storage() / "news",
      storage() / "news" / "news-cache.json",
      // The same places spelt with "..", "." and doubled separators.
      appdata() / "TarnwhistleLauncherX/../TarnwhistleLauncher/install-pending.json",
      appdata_text + "//TarnwhistleLauncher/./bootstrap/transaction.json",
      dir_.path() / "elsewhere/../game/report.json",
  };
  std::vector<RefusedReport> cases;
  for (const auto& report : inside) {
    cases.push_back({"info " + report.string(), info_options(), report, kInsideRefused});
    cases.push_back({"install " + report.string(), install_options(game_root()), report,
                     kInsideRefused});
    cases.push_back({"uninstall " + report.string(), uninstall_options(), report, kInsideRefused});
  }
  // A folder that is there already is no fresh file, whoever owns it.
  for (const auto& folder : {storage(), program_folder, game_root()}) {
    cases.push_back({"install " + folder.string(), install_options(game_root()), folder,
                     kFreshRequired});
  }
  expect_refused(cases);

  // Beside those folders, and names that differ only in letter case (POSIX names are
  // case-sensitive), a report is an ordinary file of the caller's.
  const fs::path beside[] = {
      appdata() / "TarnwhistleLauncherX" / "report.json",
      appdata() / "tarnwhistlelauncher" / "report.json",
      appdata() / "Programs" / "report.json",
      dir_.path() / "game.old" / "report.json",
  };
  for (const auto& report : beside) {
    fs::create_directories(report.parent_path());
    const auto run = setup_reporting_to(info_options(), report);
    EXPECT_EQ(run.outcome.exit_code, 0) << report << ": " << run.outcome.err;
    EXPECT_EQ(run.report, expected_info(game_root(), true)) << report;
  }

  // The installation still reinstalls and uninstalls as before.
  const auto reinstall = install(game_root());
  EXPECT_EQ(reinstall.report, kInstallComplete) << reinstall.outcome.err;
  const auto removal = uninstall("false");
  EXPECT_EQ(removal.report, kUninstallComplete) << removal.outcome.err;
}

TEST_F(SetupReportPlace, ReportWhereSetupWillCreateItsFoldersIsRefusedAndChangesNothing) {
  // A machine without an installation: only the local application-data folder and an empty
  // folder for the new game root exist.
  fs::create_directories(appdata());
  fs::create_directories(game_root());
  const fs::path new_root = dir_.path() / "games" / "tarnwhistle";
  expect_refused({
      {"inside the new game root", install_options(game_root()), game_root() / "report.json",
       kInsideRefused},
      {"the data folder itself", install_options(game_root()), storage(), kInsideRefused},
      {"the bootstrap folder itself", install_options(game_root()), bootstrap(), kInsideRefused},
      {"where the program folder's parent goes", install_options(game_root()),
       appdata() / "Programs", kInsideRefused},
      {"where the new game root's parent goes", install_options(new_root), new_root.parent_path(),
       kInsideRefused},
      {"the default game root of info", info_options(), default_root(), kInsideRefused},
      {"the default game root of an uninstall", uninstall_options(), default_root(),
       kInsideRefused},
      {"the default game root of an install elsewhere", install_options(game_root()),
       default_root(), kInsideRefused},
  });

  const auto run = install(game_root());
  EXPECT_EQ(run.report, kInstallComplete) << run.outcome.err;
}

TEST_F(SetupReportPlace, ReportInAnInterruptedInstallsGameRootIsRefusedAndChangesNothing) {
  // An install killed once its journal names the new game root, before and after that root is
  // created: the journal alone says which root the rerun will fill.
  struct Interruption {
    const char* point;
    fs::path report;
  };
  const Interruption interruptions[] = {
      {"setup.journal_written", game_root()},
      {"setup.root_created", game_root() / "report.json"},
  };
  for (const auto& interruption : interruptions) {
    SCOPED_TRACE(interruption.point);
    fs::remove_all(appdata());
    fs::remove_all(game_root());
    const auto killed =
        setup(install_options(game_root()), TW_LAUNCHER_FAULTS_PATH,
              {{"TW_FAULT_POINT", interruption.point}, {"TW_FAULT_HIT", "1"}});
    ASSERT_EQ(killed.outcome.signal, SIGKILL) << killed.outcome.err;
    ASSERT_TRUE(fs::exists(storage() / "install-pending.json"));

    expect_refused({
        {"info", info_options(), interruption.report, kInsideRefused},
        {"uninstall", uninstall_options(), interruption.report, kInsideRefused},
    });
    // Another build's info refuses the journal as not its own, but only after the report exists.
    const auto other = setup_reporting_to(info_options(), interruption.report, TW_LAUNCHER_PATH);
    EXPECT_EQ(other.outcome.err, fmt::format("Installer refused: {}\n", kInsideRefused));
    EXPECT_FALSE(fs::exists(fs::symlink_status(interruption.report)));

    // The same Setup recovers the install.
    const auto rerun = setup(install_options(game_root()), TW_LAUNCHER_FAULTS_PATH);
    EXPECT_EQ(rerun.report, kInstallComplete) << rerun.outcome.err;
    EXPECT_FALSE(fs::exists(storage() / "install-pending.json"));
  }
}

TEST_F(SetupReportPlace, ReportThroughAnotherMountOfSetupsFoldersIsRefusedAndChangesNothing) {
  // An installation whose game root lies in a games folder, so that folder can be mounted too.
  const fs::path games = dir_.path() / "games";
  const fs::path root = games / "tarnwhistle";
  ASSERT_EQ(install(root).report, kInstallComplete);
  struct Mounted {
    fs::path folder;
    std::vector<fs::path> reports;  // relative to the second mount
  };
  const fs::path other = dir_.path() / "other";
  const Mounted mounts[] = {
      {storage(), {"install-pending.json", "bootstrap/transaction.json", "news"}},
      {bootstrap(), {"transaction.json", "uninstalled.json"}},
      {appdata(),
       {"TarnwhistleLauncher/install-pending.json", "TarnwhistleLauncher/bootstrap/transaction.json",
        "Programs/TarnwhistleLauncher/report.json"}},
      {games, {"tarnwhistle/report.json"}},
      {root, {"report.json"}},
  };
  std::vector<std::unique_ptr<BindMount>> held;
  std::vector<RefusedReport> cases;
  for (std::size_t i = 0; i < std::size(mounts); ++i) {
    const fs::path at = other / std::to_string(i);
    held.push_back(std::make_unique<BindMount>(mounts[i].folder, at));
    if (!held.back()->error().empty()) {
      GTEST_SKIP() << "no bind mounts here (" << held.back()->error() << ")";
    }
    for (const auto& report : mounts[i].reports) {
      cases.push_back({"info " + (at / report).string(), info_options(), at / report,
                       kInsideRefused});
      cases.push_back({"install " + (at / report).string(), install_options(root), at / report,
                       kInsideRefused});
      cases.push_back({"uninstall " + (at / report).string(), uninstall_options(), at / report,
                       kInsideRefused});
    }
  }
  expect_refused(cases);

  // Beside those folders on the second mount of LOCALAPPDATA and of the games folder, a report
  // is the caller's own file.
  for (const fs::path& report : {other / "2" / "report.json", other / "2" / "Programs" / "r.json",
                                 other / "3" / "report.json"}) {
    const auto run = setup_reporting_to(info_options(), report);
    EXPECT_EQ(run.outcome.exit_code, 0) << report << ": " << run.outcome.err;
    fs::remove(report);
  }

  held.clear();
  const auto reinstall = install(root);
  EXPECT_EQ(reinstall.report, kInstallComplete) << reinstall.outcome.err;
}

TEST_F(SetupReportPlace, AGameRootTheRulesRefuseIsAnsweredInTheReport) {
  // Only a root that the game-root rules accept is guarded; any other is refused by those rules,
  // in a report like every refusal of the operation.
  struct Refused {
    std::string root;
    std::string_view refusal;
  };
  const Refused roots[] = {
      {"/", "Volume root refused"},
      {dir_.path().string() + "/x/../..", "Game root must be an absolute local path"},
      {"game", "Game root must be an absolute local path"},
  };
  for (const auto& refused : roots) {
    const fs::path report = dir_ / "report.json";
    const auto run = setup_reporting_to(install_options(refused.root), report);
    EXPECT_EQ(run.outcome.exit_code, 2) << refused.root;
    EXPECT_EQ(run.report,
              fmt::format(R"({{"format":1,"message":"{}","ok":false,"operation":"install"}})",
                          refused.refusal))
        << refused.root << ": " << run.outcome.err;
    fs::remove(report);
  }
  EXPECT_FALSE(fs::exists(storage()));
}

// The report's check learns each folder's identity without reading or locking it. Another user's
// exclusive lock on a folder above the report (on "/" it would stop every Setup of every user on
// the machine) leaves the report as it would be without it, and so does a folder that the caller
// may pass through but not list.
TEST_F(SetupReportPlace, AFolderAboveTheReportThatIsLockedOrUnlistableIsNoObstacle) {
  const fs::path reports = dir_.path() / "reports";
  fs::create_directories(reports);
  fs::create_directories(appdata());
  // Another user may open these folders for reading, as anyone may "/" and most of the tree.
  for (const fs::path& folder : {dir_.path(), reports}) {
    fs::permissions(folder, fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::add);
  }
  struct Held {
    std::string name;
    fs::path folder;
    std::vector<std::string> options;
    std::string report;
  };
  // In this order: the install in the middle fixes the game root that the last info shows.
  const Held held[] = {
      {"the report's folder, info", reports, info_options(), expected_info(default_root(), false)},
      {"the report's folder, install", reports, install_options(game_root()),
       std::string(kInstallComplete)},
      {"a folder further up, info", dir_.path(), info_options(), expected_info(game_root(), true)},
  };
  for (const Held& c : held) {
    SCOPED_TRACE(c.name);
    OtherUserHold nobody(c.folder);
    ASSERT_EQ(nobody.take(), "held");
    const fs::path report = reports / "report.json";
    const auto run = setup_reporting_to(c.options, report);
    EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.err;
    EXPECT_EQ(run.report, c.report);
    fs::remove(report);
  }

  // Another user runs Setup with its own LOCALAPPDATA, its report below a folder that it may
  // pass through but not list (0711), or in a drop box it may write to but not list (1733).
  const fs::path home = dir_.path() / "nobody";
  const fs::path pass_only = dir_.path() / "pass-only";
  const fs::path drop_box = dir_.path() / "drop-box";
  fs::create_directories(home / "appdata");
  fs::create_directories(pass_only / "mine");
  fs::create_directories(drop_box);
  fs::permissions(pass_only, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  fs::permissions(drop_box, fs::perms::sticky_bit | fs::perms::owner_all | fs::perms::group_write |
                                fs::perms::group_exec | fs::perms::others_write |
                                fs::perms::others_exec);
  for (const fs::path& mine : {home, home / "appdata", pass_only / "mine"}) {
    fs::permissions(mine, fs::perms::owner_all, fs::perm_options::replace);
    ASSERT_EQ(::chown(mine.c_str(), kNobody, kNobody), 0) << mine;
  }
  const std::map<std::string, std::string> env = {{"LOCALAPPDATA", (home / "appdata").string()},
                                                  {"PATH", "/usr/bin:/bin"}};
  for (const fs::path& report : {pass_only / "mine" / "report.json", drop_box / "report.json"}) {
    SCOPED_TRACE(report.string());
    const ProcessOutcome run = run_process(
        "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", TW_LAUNCHER_TEST_PATH,
         "--installer-operation", "info", "--installer-report", report.string()},
        env);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(run.err, "");
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(report)));
    EXPECT_EQ(read_file(report), expected_info(home / "appdata" / "Tarnwhistle", false));
  }
}

}  // namespace
}  // namespace tarnwhistle::testing
