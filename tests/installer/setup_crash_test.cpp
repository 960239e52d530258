// Crash safety of Setup itself: the launcher's fault flavour, run as its own Setup, kills itself
// (SIGKILL) at every pass through each named write point of the install; afterwards a rerun of
// the same Setup completes the installation, every record is whole, nothing is left
// half-written, and nothing outside the launcher's folders and the game root has been touched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "setup_mode/setup_fixture.h"
#include "write_points.h"

namespace tarnwhistle::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kInstalledReport =
    R"({"format":1,"message":"Setup operation complete","ok":true,"operation":"install"})";

class SetupCrashTest : public SetupMachine,
                       public ::testing::WithParamInterface<const char*> {
 protected:
  // The fault flavour without its debugging sections: the same program, a quarter of the bytes
  // to hash and copy on every run.
  static void SetUpTestSuite() {
    setup_dir_ = std::make_unique<TempDir>();
    const ProcessOutcome stripped =
        run_process(TW_OBJCOPY, {"--strip-debug", TW_LAUNCHER_FAULTS_PATH, setup_exe().string()},
                    {});
    ASSERT_EQ(stripped.exit_code, 0) << stripped.err;
  }
  static void TearDownTestSuite() { setup_dir_.reset(); }
  static fs::path setup_exe() { return setup_dir_->path() / "TarnwhistleSetup.exe"; }

  SetupRun install_killed_at(std::string_view point, int hit) {
    return setup({"--installer-operation", "install", "--game-root", game_root().string()},
                 setup_exe().string(),
                 {{"TW_FAULT_POINT", std::string(point)}, {"TW_FAULT_HIT", std::to_string(hit)}});
  }
  SetupRun install_again() {
    return setup({"--installer-operation", "install", "--game-root", game_root().string()},
                 setup_exe().string());
  }

  void expect_installed() {
    const std::string hash = file_sha256(setup_exe());
    const std::string target = installed_launcher().string();
    EXPECT_EQ(read_file(bootstrap() / "active.json"),
              R"({"format":1,"bundle":")" + hash + R"(","target":")" + target + R"("})");
    EXPECT_EQ(read_file(storage() / "install.json"),
              R"({"format":1,"game_root":")" + game_root().string() + R"("})");
    EXPECT_EQ(read_file(storage() / "setup-registration.json"),
              R"({"format":1,"target":")" + target + R"(","game_root":")" +
                  game_root().string() + R"("})");
    EXPECT_EQ(file_sha256(installed_launcher()), hash);
    EXPECT_EQ(file_sha256(bootstrap() / hash / "helper.exe"), hash);

    std::set<std::string> names;
    for (const auto& [name, bytes] : snapshot(appdata())) {
      names.insert(name);
    }
    const std::set<std::string> expected = {
        "Programs/",
        "Programs/TarnwhistleLauncher/",
        "Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe",
        "Tarnwhistle/",  // the configured root before the install, locked by the operation
        "Tarnwhistle/client.lock",
        "Tarnwhistle/operation.lock",
        "TarnwhistleLauncher/",
        "TarnwhistleLauncher/install.json",
        "TarnwhistleLauncher/setup-last-completed.json",
        "TarnwhistleLauncher/setup-registration.json",
        "TarnwhistleLauncher/bootstrap/",
        "TarnwhistleLauncher/bootstrap/launcher-update.lock",
        "TarnwhistleLauncher/bootstrap/active.json",
        "TarnwhistleLauncher/bootstrap/launcher-state.json",
        "TarnwhistleLauncher/bootstrap/Start-Tarnwhistle.sh",
        "TarnwhistleLauncher/bootstrap/Tarnwhistle Launcher.desktop",
        "TarnwhistleLauncher/bootstrap/" + hash + "/",
        "TarnwhistleLauncher/bootstrap/" + hash + "/helper.exe",
    };
    EXPECT_EQ(names, expected);
    std::set<std::string> root_names;
    for (const auto& [name, bytes] : snapshot(game_root())) {
      root_names.insert(name);
    }
    EXPECT_EQ(root_names, (std::set<std::string>{"client.lock", "operation.lock"}));
    // Besides the two folders, only the runs' own report files.
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "appdata" || name == "game" || name.starts_with("report-")) << name;
    }
  }

  static std::unique_ptr<TempDir> setup_dir_;
};

std::unique_ptr<TempDir> SetupCrashTest::setup_dir_;

TEST_P(SetupCrashTest, ARerunCompletesAnInstallKilledAtAnyWritePoint) {
  const std::string_view point = GetParam();
  for (int hit = 1;; ++hit) {
    SCOPED_TRACE(std::string(point) + " pass " + std::to_string(hit));
    fs::remove_all(appdata());
    fs::remove_all(game_root());
    const SetupRun killed = install_killed_at(point, hit);
    if (killed.outcome.exit_code == 0) {
      EXPECT_GT(hit, 1) << "the install never reached this point";
      EXPECT_EQ(killed.report, kInstalledReport);
      expect_installed();
      break;
    }
    ASSERT_EQ(killed.outcome.signal, SIGKILL) << killed.outcome.err;
    const SetupRun rerun = install_again();
    ASSERT_EQ(rerun.outcome.exit_code, 0) << rerun.outcome.err << rerun.report;
    EXPECT_EQ(rerun.report, kInstalledReport);
    expect_installed();
  }
}

INSTANTIATE_TEST_SUITE_P(WritePoints, SetupCrashTest, kInstallWritePoints, write_point_test_name);

}  // namespace
}  // namespace tarnwhistle::testing
