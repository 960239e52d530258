// Runs the built executable and checks which mode each command line selects, by its exit code
// and standard error.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/entry.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tarnwhistle::main {
namespace {

using testing::run_process;
using testing::TempDir;

TEST(SelectsSetupMode, InstallerPrefixOrTheTwoGameOptionsAlone) {
  struct Case {
    std::vector<std::string> args;
    bool setup;
  };
  const Case cases[] = {
      {{}, false},
      {{"--installer-operation", "info"}, true},
      {{"--installer-operation=info"}, true},
      {{"--launcher-helper", "check", "--game-root"}, true},
      {{"--remove-game"}, true},
      {{"--game-root=/x"}, false},
      {{"--remove-game=true"}, false},
      {{"x--installer-"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(selects_setup_mode(c.args), c.setup) << ::testing::PrintToString(c.args);
  }
}

class LauncherProcess : public ::testing::Test {
 protected:
  testing::ProcessOutcome launch(const std::vector<std::string>& args) {
    // No DISPLAY: a refusal never waits on a message box.
    return run_process(TW_LAUNCHER_PATH, args,
                       {{"LOCALAPPDATA", (dir_ / "appdata").string()}, {"PATH", "/usr/bin:/bin"}});
  }
  TempDir dir_;
};

TEST_F(LauncherProcess, SetupModeRefusesOnStandardErrorWithCodeTwo) {
  const auto outcome = launch({"--installer-operation", "info"});
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_TRUE(outcome.err.starts_with("Installer refused: ")) << outcome.err;
}

TEST_F(LauncherProcess, BadLauncherOptionIsAFatalUpdateRefusal) {
  const auto outcome = launch({"--launcher-token="});
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_EQ(outcome.err,
            "Tarnwhistle Launcher refused: Launcher update refused: Duplicate or empty launcher "
            "argument\n");
}

TEST_F(LauncherProcess, EachModeEndsWithARefusalNamingIt) {
  struct Case {
    std::vector<std::string> args;
    std::string stderr_start;
  };
  const Case cases[] = {
      {{"--launcher-helper", "check"}, "Tarnwhistle Launcher refused: Launcher update refused: "},
      {{"--launcher-update-token", "0123456789abcdef0123456789abcdef"},
       "Tarnwhistle Launcher refused: Launcher update refused: "},
      {{"--launcher-bootstrap-started"}, "Tarnwhistle Launcher refused: Launcher update refused: "},
      {{}, "Tarnwhistle Launcher refused: Cannot start Tarnwhistle launcher: "},
      {{"/some/file", "--unrelated"}, "Tarnwhistle Launcher refused: Cannot start Tarnwhistle launcher: "},
  };
  for (const auto& c : cases) {
    const auto outcome = launch(c.args);
    EXPECT_EQ(outcome.exit_code, 2) << ::testing::PrintToString(c.args);
    EXPECT_TRUE(outcome.err.starts_with(c.stderr_start))
        << ::testing::PrintToString(c.args) << ": " << outcome.err;
  }
}

TEST_F(LauncherProcess, PendingSetupJournalRefusesEveryModeButSetup) {
  testing::write_file(dir_ / "appdata/TarnwhistleLauncher/install-pending.json", "{}");
  const std::vector<std::vector<std::string>> every_mode = {
      {}, {"--launcher-helper", "check"}, {"--launcher-bootstrap-started"}};
  for (const auto& args : every_mode) {
    const auto outcome = launch(args);
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_EQ(outcome.err,
              "Tarnwhistle Launcher refused: Launcher update refused: Installation interrupted; "
              "rerun the same Setup to recover\n");
  }
  EXPECT_TRUE(launch({"--installer-operation", "info"}).err.starts_with("Installer refused: "));
}

TEST(LauncherProcessEnvironment, EmptyOrRelativeLocalAppDataIsRefusedAsNotAbsolute) {
  // Set but empty is a value, not a missing variable: the start-up gate refuses it.
  for (const char* value : {"", "relative/Local"}) {
    const auto outcome =
        run_process(TW_LAUNCHER_PATH, {}, {{"LOCALAPPDATA", value}, {"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(outcome.exit_code, 2) << value;
    EXPECT_EQ(outcome.err,
              "Tarnwhistle Launcher refused: Launcher update refused: LOCALAPPDATA must be "
              "absolute\n")
        << value;
  }
}

TEST(LauncherProcessEnvironment, MissingLocalAppDataIsRefused) {
  const auto outcome = run_process(TW_LAUNCHER_PATH, {}, {{"PATH", "/usr/bin:/bin"}});
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_EQ(outcome.err,
            "Tarnwhistle Launcher refused: Launcher update refused: LOCALAPPDATA unavailable\n");
}

}  // namespace
}  // namespace tarnwhistle::main
