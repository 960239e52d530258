// Runs the built executable and checks which mode each command line selects, by its exit code
// and standard error.
#include <filesystem>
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

// The rows pin down which arguments select setup. An --installer-operation argument selects setup
// whether its value is a separate argument or joined with "=". The bare flags --game-root and
// --remove-game select setup, even after --launcher-helper. The same two flags with an attached
// value do not. Neither does a token that only contains "--installer-" after other characters. No
// arguments means no setup.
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
    // Each failure prints its own argument list, so a wrong row can be found among the cases.
    EXPECT_EQ(selects_setup_mode(c.args), c.setup) << ::testing::PrintToString(c.args);
  }
}

// The launcher as installed: <LOCALAPPDATA>/Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe,
// the only name a direct start can register as the target that updates replace.
class LauncherProcess : public ::testing::Test {
 protected:
  // Each test gets a fresh TempDir, so copy_file always writes to a path that does not yet exist.
  // create_directories must come first because copy_file does not create the parent.
  void SetUp() override {
    std::filesystem::create_directories(installed_.parent_path());
    std::filesystem::copy_file(TW_LAUNCHER_PATH, installed_);
  }
  // LOCALAPPDATA points into dir_, so every path the launcher derives from it stays inside this
  // test's temporary directory.
  testing::ProcessOutcome launch(const std::vector<std::string>& args) {
    // No DISPLAY: a refusal never waits on a message box, and the window cannot open.
    return run_process(installed_.string(), args,
                       {{"LOCALAPPDATA", (dir_ / "appdata").string()}, {"PATH", "/usr/bin:/bin"}});
  }
  // dir_ must stay declared before bootstrap_ and installed_, because both are initialised from it
  // in member order.
  TempDir dir_;
  std::filesystem::path bootstrap_ = dir_ / "appdata/TarnwhistleLauncher/bootstrap";
  std::filesystem::path installed_ =
      dir_ / "appdata/Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe";
};

// Setup mode refuses with its own "Installer refused: " prefix, not the "Tarnwhistle Launcher
// refused: " prefix that the other modes use.
TEST_F(LauncherProcess, SetupModeRefusesOnStandardErrorWithCodeTwo) {
  const auto outcome = launch({"--installer-operation", "info"});
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_TRUE(outcome.err.starts_with("Installer refused: ")) << outcome.err;
}

// An empty value after "=" gets the same refusal text as a duplicate would.
TEST_F(LauncherProcess, BadLauncherOptionIsAFatalUpdateRefusal) {
  const auto outcome = launch({"--launcher-token="});
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_EQ(outcome.err,
            "Tarnwhistle Launcher refused: Launcher update refused: Duplicate or empty launcher "
            "argument\n");
}

// The helper, update-token and bootstrap-started arguments all reach the update path's refusal. No
// arguments, or arguments that select no mode, reach the direct start, which here fails at the
// window.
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

// While install-pending.json exists, each non-setup mode gets the same journal refusal, whatever
// its arguments.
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
  // Setup is the one mode that still runs with the journal present and reaches its own refusal.
  EXPECT_TRUE(launch({"--installer-operation", "info"}).err.starts_with("Installer refused: "));
}

TEST_F(LauncherProcess, DirectStartRegistersThenBuildsTheEnginesBeforeTheWindow) {
  // Without a display only the window itself fails: registration, news and game configuration
  // came first, and a second start finds its own registration stale and registers again.
  for (int start = 0; start < 2; ++start) {
    const auto outcome = launch({});
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_TRUE(outcome.err.starts_with(
        "Tarnwhistle Launcher refused: Cannot start Tarnwhistle launcher: "))
        << outcome.err;
    // After each of the two starts, both files must exist in the bootstrap directory, so the
    // second start also completes its registration.
    for (const char* written : {"active.json", "launcher-session.json"}) {
      EXPECT_TRUE(std::filesystem::exists(bootstrap_ / written)) << written;
    }
  }
}

// A transaction.json left in the bootstrap directory stops the direct start with the recovery
// refusal before any window.
TEST_F(LauncherProcess, DirectStartOverAPendingTransactionIsRefusedBeforeTheWindow) {
  testing::write_file(bootstrap_ / "transaction.json", "{}");
  const auto outcome = launch({});
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_EQ(outcome.err,
            "Tarnwhistle Launcher refused: Launcher update refused: Launcher recovery requires "
            "installed entry point\n");
}

TEST_F(LauncherProcess, DirectStartFromAnotherPlaceThanTheRegisteredTargetIsRefused) {
  // This first start registers the installed path as the target. The copy started below shares the
  // same LOCALAPPDATA, so it finds that registration.
  ASSERT_EQ(launch({}).exit_code, 2);
  const std::filesystem::path elsewhere = dir_ / "elsewhere/TarnwhistleLauncher.exe";
  std::filesystem::create_directories(elsewhere.parent_path());
  // The copy is the same binary as the installed one, so only its location differs.
  std::filesystem::copy_file(installed_, elsewhere);
  const auto outcome = run_process(
      elsewhere.string(), {},
      {{"LOCALAPPDATA", (dir_ / "appdata").string()}, {"PATH", "/usr/bin:/bin"}});
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_EQ(outcome.err,
            "Tarnwhistle Launcher refused: Launcher update refused: Registered launcher target "
            "mismatch\n");
}

// The news configuration is checked, and refused, before the game configuration and any window,
// with code 2; a cache that the picture proof refuses (its load runs beside the window's start)
// never ends the start: here the window, which has no display, is what ends it.
TEST(LauncherProcessNews, ConfigurationRefusalEndsTheStartBeforeAnyWindowAndABadPictureNever) {
  // This test uses its own TempDir and the test-flavour build (TW_LAUNCHER_TEST_PATH) rather than
  // the fixture.
  TempDir dir;
  const std::filesystem::path appdata = dir / "appdata";
  const std::filesystem::path installed =
      appdata / "Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe";
  std::filesystem::create_directories(installed.parent_path());
  std::filesystem::copy_file(TW_LAUNCHER_TEST_PATH, installed);
  const auto start = [&] {
    return run_process(installed.string(), {},
                       {{"LOCALAPPDATA", appdata.string()}, {"PATH", "/usr/bin:/bin"}});
  };
  const std::filesystem::path news = appdata / "TarnwhistleLauncher/news";
  std::filesystem::create_directories(appdata / "TarnwhistleLauncher/elsewhere");
  // The news directory is made a symbolic link to a sibling directory, which the news
  // configuration check refuses.
  std::filesystem::create_directory_symlink(appdata / "TarnwhistleLauncher/elsewhere", news);
  const auto refused = start();
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.err,
            "Tarnwhistle Launcher refused: News configuration refused: Link/reparse path "
            "refused\n");

  // std::filesystem::remove on a symbolic link removes only the link. The "elsewhere" directory it
  // pointed to stays.
  std::filesystem::remove(news);
  testing::write_file(
      news / "news-cache.json",
      R"({"format":1,"feedUrl":"https://dist.tarnwhistle.test/news/desktop/news.json",)"
      R"("fetchedAt":1700000000,"articles":[{"id":"a","title":"Titre",)"
      R"("publishedAt":"2024-05-01","summary":"R","category":"Patch","bodyHtml":"<p>x</p>",)"
      R"("image":"data:image/png;base64,R0lGODlhAQABAAAAACw="}]})");
  // The cache now holds an article whose image the picture check refuses. Even so, the start still
  // ends only at the window.
  const auto started = start();
  EXPECT_EQ(started.exit_code, 2);
  EXPECT_TRUE(started.err.starts_with(
      "Tarnwhistle Launcher refused: Cannot start Tarnwhistle launcher: "))
      << started.err;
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

// With LOCALAPPDATA absent from the environment, the refusal says "unavailable" rather than "must
// be absolute".
TEST(LauncherProcessEnvironment, MissingLocalAppDataIsRefused) {
  const auto outcome = run_process(TW_LAUNCHER_PATH, {}, {{"PATH", "/usr/bin:/bin"}});
  EXPECT_EQ(outcome.exit_code, 2);
  EXPECT_EQ(outcome.err,
            "Tarnwhistle Launcher refused: Launcher update refused: LOCALAPPDATA unavailable\n");
}

}  // namespace
}  // namespace tarnwhistle::main
