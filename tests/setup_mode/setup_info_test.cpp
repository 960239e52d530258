// Setup's prelude and info: the configuration answered byte for byte, the game root it describes
// (configured, default, or that of an interrupted install) and whether it is fixed, and the
// operation words with their option counts.
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "setup_fixture.h"

namespace tarnwhistle::testing {
namespace {

namespace fs = std::filesystem;

using SetupInfo = SetupMachine;

std::string refusal_report(std::string_view operation, std::string_view message) {
  return fmt::format(R"({{"format":1,"message":"{}","ok":false,"operation":"{}"}})", message,
                     operation);
}

TEST_F(SetupInfo, CleanMachineAnswersTheDefaultRootNotFixedAndWritesNothing) {
  const auto run = info();
  EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.err;
  EXPECT_EQ(run.outcome.err, "");
  EXPECT_EQ(run.report, expected_info(default_root(), false));
  EXPECT_FALSE(fs::exists(appdata()));
}

TEST_F(SetupInfo, RootIsFixedByGameHistoryOrByTheInstallConfiguration) {
  fs::create_directories(default_root() / "state");
  EXPECT_EQ(info().report, expected_info(default_root(), false)) << "an empty state folder";

  write_file(default_root() / "state" / "0000000000000001.json", "{}");
  EXPECT_EQ(info().report, expected_info(default_root(), true)) << "game history";

  write_file(storage() / "install.json",
             fmt::format(R"({{"format":1,"game_root":"{}"}})", game_root().string()));
  EXPECT_EQ(info().report, expected_info(game_root(), true)) << "install.json";
}

TEST_F(SetupInfo, BadInstallConfigurationRefusesEveryOperation) {
  struct Case {
    std::string config;
    std::string refusal;
  };
  const Case cases[] = {
      {fmt::format(R"({{"format":2,"game_root":"{}"}})", game_root().string()),
       "Install configuration format refused"},
      {R"({"format":1,"game_root":"relative/root"})", "Game root must be an absolute local path"},
      {"", "Metadata size refused"},
  };
  const std::vector<std::vector<std::string>> operations = {
      {"--installer-operation", "info"},
      {"--installer-operation", "install", "--game-root", game_root().string()},
      {"--installer-operation", "uninstall", "--remove-game", "false"},
      {"--installer-operation", "uninstall"},
  };
  for (const auto& c : cases) {
    write_file(storage() / "install.json", c.config);
    for (const auto& options : operations) {
      const auto run = setup(options);
      EXPECT_EQ(run.outcome.exit_code, 2) << c.config;
      EXPECT_EQ(run.report, refusal_report(options[1], c.refusal)) << c.config;
      EXPECT_EQ(run.outcome.err, "Installer refused: " + c.refusal + "\n");
    }
  }
}

TEST_F(SetupInfo, OperationWordsAndOptionCounts) {
  const std::string root = game_root().string();
  struct Case {
    std::vector<std::string> options;
    std::string operation;
    std::string refusal;
  };
  const Case cases[] = {
      {{}, "", "Installer operation/arguments refused"},
      {{"--installer-operation", "Info"}, "Info", "Installer operation/arguments refused"},
      {{"--installer-operation", "info", "--game-root", root}, "info", "Info arguments refused"},
      {{"--installer-operation", "install"}, "install", "Installer operation/arguments refused"},
      {{"--installer-operation", "uninstall"}, "uninstall",
       "Installer operation/arguments refused"},
      {{"--installer-operation", "install", "--game-root", root, "--remove-game", "true"},
       "install", "Installer operation/arguments refused"},
      {{"--game-root", root, "--remove-game", "true"}, "", "Installer operation/arguments refused"},
      {{"--installer-operation", "install", "--remove-game", "true"}, "install",
       "Game root required"},
      {{"--installer-operation", "install", "--game-root", "relative"}, "install",
       "Game root must be an absolute local path"},
      {{"--installer-operation", "install", "--game-root", (storage() / "game").string()},
       "install", "Launcher storage game root refused"},
  };
  for (const auto& c : cases) {
    const auto run = setup(c.options);
    EXPECT_EQ(run.outcome.exit_code, 2) << ::testing::PrintToString(c.options);
    EXPECT_EQ(run.report, refusal_report(c.operation, c.refusal))
        << ::testing::PrintToString(c.options);
  }
  EXPECT_FALSE(fs::exists(appdata())) << "a refusal before the locks creates nothing";
}

TEST_F(SetupInfo, ConfiguredRootCannotBeChangedByAnInstall) {
  write_file(storage() / "install.json",
             fmt::format(R"({{"format":1,"game_root":"{}"}})", game_root().string()));
  const auto elsewhere = install(dir_ / "elsewhere");
  EXPECT_EQ(elsewhere.report, refusal_report("install", "Registered game root cannot be changed"));
  // The same root, written with a trailing separator, is the configured root.
  const auto same = install(game_root().string() + "/");
  EXPECT_EQ(same.report.find("Registered game root cannot be changed"), std::string::npos)
      << same.report;
}

TEST_F(SetupInfo, PendingJournalIsDescribedOnlyToTheExecutableThatResumesIt) {
  write_pending_journal(game_root());
  const auto before = snapshot(appdata());
  EXPECT_EQ(info().report, expected_info(game_root(), true));

  const auto other = setup({"--installer-operation", "info"}, TW_LAUNCHER_PATH);
  EXPECT_EQ(other.outcome.exit_code, 2);
  EXPECT_EQ(other.report,
            refusal_report("info", "Interrupted Setup requires the same EXE and game root"));

  write_pending_journal(game_root(), "2.0.9");
  EXPECT_EQ(info().report,
            refusal_report("info", "Setup only reinstalls this T6 version; foreign "
                                   "upgrade/downgrade refused"));
  write_pending_journal("relative/root");
  EXPECT_EQ(info().report, refusal_report("info", "Game root must be an absolute local path"));
  write_file(storage() / "install-pending.json", "");
  EXPECT_EQ(info().report, refusal_report("info", "Metadata size refused"));
  write_pending_journal(game_root());
  EXPECT_EQ(snapshot(appdata()), before) << "info changes nothing";
}

}  // namespace
}  // namespace tarnwhistle::testing
