// A scratch machine for running the launcher executable as its own Setup: LOCALAPPDATA in a
// temporary folder, a game root beside it, the Setup run with its report, and the records and
// game files a test lays out beforehand.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tarnwhistle::testing {

struct SetupRun {
  ProcessOutcome outcome;
  std::string report;  // the report file's bytes; empty when there is none
};

class SetupMachine : public ::testing::Test {
 protected:
  // Runs `executable` (the test flavour unless given) in Setup mode with a fresh report file
  // and the given options besides "--installer-report".
  SetupRun setup(const std::vector<std::string>& options,
                 const std::string& executable = TW_LAUNCHER_TEST_PATH,
                 const std::map<std::string, std::string>& extra_env = {});
  // Runs the test flavour in Setup mode with "--installer-report" `report` after the options;
  // the report's bytes are read when something is there afterwards.
  SetupRun setup_reporting_to(const std::vector<std::string>& options,
                              const std::filesystem::path& report,
                              const std::string& executable = TW_LAUNCHER_TEST_PATH,
                              const std::map<std::string, std::string>& extra_env = {});
  SetupRun info() { return setup({"--installer-operation", "info"}); }
  SetupRun install(const std::filesystem::path& root) {
    return setup({"--installer-operation", "install", "--game-root", root.string()});
  }
  SetupRun uninstall(std::string_view remove_game) {
    return setup({"--installer-operation", "uninstall", "--remove-game", std::string(remove_game)});
  }
  // The installed launcher started directly, as a user starts it: its refusal and exit code.
  ProcessOutcome start_launcher() {
    return run_process(installed_launcher().string(), {},
                       {{"LOCALAPPDATA", appdata().string()}, {"PATH", "/usr/bin:/bin"}});
  }

  [[nodiscard]] std::filesystem::path appdata() const { return dir_ / "appdata"; }
  [[nodiscard]] std::filesystem::path storage() const { return appdata() / "TarnwhistleLauncher"; }
  [[nodiscard]] std::filesystem::path bootstrap() const { return storage() / "bootstrap"; }
  [[nodiscard]] std::filesystem::path installed_launcher() const {
    return appdata() / "Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe";
  }
  [[nodiscard]] std::filesystem::path default_root() const { return appdata() / "Tarnwhistle"; }
  [[nodiscard]] std::filesystem::path game_root() const { return dir_ / "game"; }

  // The info report this build gives for `root`, byte for byte.
  [[nodiscard]] static std::string expected_info(const std::filesystem::path& root, bool fixed);
  // The SHA-256 hex of a file's bytes.
  [[nodiscard]] static std::string file_sha256(const std::filesystem::path& path);

  // Writes install-pending.json as an install of `root` by the test flavour left it before its
  // first change: no before values and the initial launcher state of `version`. Gives its id.
  std::string write_pending_journal(const std::filesystem::path& root,
                                    std::string_view version = "2.1.0");

  // Every regular file under `folder` with its bytes, by path relative to it; links listed by
  // their target text.
  [[nodiscard]] static std::map<std::string, std::string> snapshot(
      const std::filesystem::path& folder);

  // Commits versions/<reference> to `root` with the test flavour's signed sample manifest and
  // its payload files; gives the payload files' paths.
  static std::vector<std::filesystem::path> add_signed_version(const std::filesystem::path& root,
                                                               std::string_view reference);

  TempDir dir_;

 private:
  int runs_ = 0;
};

}  // namespace tarnwhistle::testing
