// Setup's install seen from outside: a first installation writes the launcher, its records and
// the bootstrap entry byte for byte; the identical build reinstalls; another build and a game
// root holding foreign entries are refused with nothing changed.
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "safe_fs/safe_fs.h"
#include "setup_fixture.h"

namespace tarnwhistle::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInstallComplete =
    R"({"format":1,"message":"Setup operation complete","ok":true,"operation":"install"})";

class SetupInstall : public SetupMachine {
 protected:
  void expect_installed(const fs::path& root) {
    const std::string digest = file_sha256(TW_LAUNCHER_TEST_PATH);
    const std::string target = installed_launcher().string();
    EXPECT_EQ(file_sha256(installed_launcher()), digest);
    EXPECT_EQ(fs::status(installed_launcher()).permissions() & fs::perms::owner_exec,
              fs::perms::owner_exec);
    EXPECT_EQ(read_file(bootstrap() / "active.json"),
              fmt::format(R"({{"format":1,"bundle":"{}","target":"{}"}})", digest, target));
    EXPECT_EQ(read_file(bootstrap() / "launcher-state.json"),
              R"({"format":1,"sequence":4,"manifest_sha256":null,"version":"2.1.0","accepted":null})");
    EXPECT_EQ(read_file(storage() / "install.json"),
              fmt::format(R"({{"format":1,"game_root":"{}"}})", root.string()));
    EXPECT_EQ(read_file(storage() / "setup-registration.json"),
              fmt::format(R"({{"format":1,"target":"{}","game_root":"{}"}})", target,
                          root.string()));
    EXPECT_EQ(file_sha256(bootstrap() / digest / "helper.exe"), digest);
    EXPECT_TRUE(fs::exists(storage() / "setup-last-completed.json"));
    EXPECT_FALSE(fs::exists(storage() / "install-pending.json"));
    EXPECT_TRUE(fs::is_directory(root));
    for (const auto& entry : fs::directory_iterator(root)) {
      const auto name = entry.path().filename().string();
      EXPECT_TRUE(name == "operation.lock" || name == "client.lock") << name;
    }
    for (const auto& entry : fs::recursive_directory_iterator(appdata())) {
      const auto name = entry.path().filename().string();
      EXPECT_FALSE(name.ends_with(".tmp") || name.ends_with(".partial") ||
                   name.find(".install-") != std::string::npos)
          << entry.path();
    }
  }
};

TEST_F(SetupInstall, FirstInstallationWritesLauncherRecordsAndBootstrapEntry) {
  const auto run = install(game_root());
  ASSERT_EQ(run.outcome.exit_code, 0) << run.outcome.err << run.report;
  EXPECT_EQ(run.outcome.err, "");
  EXPECT_EQ(run.report, kInstallComplete);
  expect_installed(game_root());
  EXPECT_EQ(info().report, expected_info(game_root(), true));
}

TEST_F(SetupInstall, IdenticalBuildReinstallsAndKeepsTheLauncherFile) {
  ASSERT_EQ(install(game_root()).report, kInstallComplete);
  const auto launcher_before = fs::last_write_time(installed_launcher());
  const auto records_before = snapshot(bootstrap());

  const auto again = install(game_root());
  EXPECT_EQ(again.outcome.exit_code, 0) << again.outcome.err;
  EXPECT_EQ(again.report, kInstallComplete);
  expect_installed(game_root());
  EXPECT_EQ(fs::last_write_time(installed_launcher()), launcher_before);
  EXPECT_EQ(snapshot(bootstrap()), records_before);

  // Uninstalled, then the launcher folder removed: the reinstall copies the launcher again.
  ASSERT_EQ(uninstall("false").outcome.exit_code, 0);
  fs::remove_all(installed_launcher().parent_path());
  EXPECT_EQ(install(game_root()).report, kInstallComplete);
  expect_installed(game_root());
  EXPECT_FALSE(fs::exists(bootstrap() / "uninstalled.json"));
}

TEST_F(SetupInstall, AnotherBuildIsRefusedAndChangesNothing) {
  ASSERT_EQ(install(game_root()).report, kInstallComplete);
  // The same program with one byte more: another executable, another digest.
  const fs::path other = dir_ / "other" / "TarnwhistleLauncher.exe";
  write_file(other, read_file(TW_LAUNCHER_TEST_PATH) + "x");
  fs::permissions(other, fs::perms::owner_all);
  const auto before = snapshot(appdata());

  const auto run = setup({"--installer-operation", "install", "--game-root", game_root().string()},
                         other.string());
  EXPECT_EQ(run.outcome.exit_code, 2);
  EXPECT_EQ(run.report,
            R"({"format":1,"message":"Setup only reinstalls the identical T6 executable",)"
            R"("ok":false,"operation":"install"})");
  EXPECT_EQ(snapshot(appdata()), before);
}

TEST_F(SetupInstall, DestinationMustHoldNothingButTheSetupLocks) {
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> lay_out;
    bool accepted;
  };
  const Case cases[] = {
      {"a file", [](const fs::path& root) { write_file(root / "readme.txt", "x"); }, false},
      {"an empty folder", [](const fs::path& root) { fs::create_directories(root / "sub"); },
       false},
      {"an empty lock file of a root that is not the configured one",
       [](const fs::path& root) { write_file(root / "operation.lock", ""); }, false},
      {"a lock file in other letter case",
       [](const fs::path& root) { write_file(root / "Client.lock", ""); }, false},
      {"an empty folder that exists", [](const fs::path& root) { fs::create_directories(root); },
       true},
  };
  int index = 0;
  for (const auto& c : cases) {
    const fs::path root = dir_ / fmt::format("root-{}", ++index);
    c.lay_out(root);
    const auto run = install(root);
    if (c.accepted) {
      EXPECT_EQ(run.report, kInstallComplete) << c.name;
    } else {
      EXPECT_EQ(run.report,
                R"({"format":1,"message":"Game destination is not empty","ok":false,)"
                R"("operation":"install"})")
          << c.name;
      EXPECT_FALSE(fs::exists(appdata())) << c.name;
    }
  }
}

TEST_F(SetupInstall, DefaultRootMayHoldItsEmptyLockFiles) {
  write_file(default_root() / "operation.lock", "");
  write_file(default_root() / "client.lock", "");
  const auto run = install(default_root());
  EXPECT_EQ(run.report, kInstallComplete) << run.outcome.err;
  expect_installed(default_root());
}

TEST_F(SetupInstall, InterruptedInstallResumesOverWhatItLeftInTheRoot) {
  const std::string id = write_pending_journal(game_root());
  write_file(game_root() / (".setup-write-" + id), "Setup write probe");
  write_file(game_root() / "operation.lock", "");
  write_file(game_root() / "client.lock", "");
  const auto run = install(game_root());
  EXPECT_EQ(run.report, kInstallComplete) << run.outcome.err;
  expect_installed(game_root());
  EXPECT_NE(read_file(storage() / "setup-last-completed.json").find(id), std::string::npos);
}

TEST_F(SetupInstall, InterruptedInstallRefusesAnotherRootOrAnotherExecutable) {
  write_pending_journal(game_root());
  const auto before = snapshot(appdata());
  EXPECT_EQ(install(dir_ / "elsewhere").report,
            R"({"format":1,"message":"Interrupted Setup requires the same EXE and game root",)"
            R"("ok":false,"operation":"install"})");
  const auto other = setup({"--installer-operation", "install", "--game-root", game_root().string()},
                           TW_LAUNCHER_PATH);
  EXPECT_EQ(other.outcome.exit_code, 2);
  EXPECT_EQ(snapshot(appdata()), before);
}

TEST_F(SetupInstall, AnotherSetupHoldingTheLocksRefusesChangesButNotInfo) {
  ASSERT_EQ(install(game_root()).report, kInstallComplete);
  auto held = safe_fs::open_lock_file(bootstrap() / "launcher-update.lock");
  ASSERT_TRUE(held.has_value()) << held.error();
  for (const auto& run : {install(game_root()), uninstall("false")}) {
    EXPECT_EQ(run.outcome.exit_code, 2);
    EXPECT_NE(run.report.find(R"("message":"Filesystem refused: )"), std::string::npos)
        << run.report;
  }
  EXPECT_FALSE(fs::exists(bootstrap() / "uninstalled.json"));
  EXPECT_EQ(info().report, expected_info(game_root(), true));
}

}  // namespace
}  // namespace tarnwhistle::testing
