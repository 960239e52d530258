// The folders of the launcher and the game-root rules, one refusal per rule.
#include "install_config/game_root.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "install_config/folders.h"
#include "install_env.h"
#include "support/result_matchers.h"

namespace tarnwhistle::install_config {
namespace {

using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;

class GameRootTest : public ::testing::Test {
 protected:
  InstallEnv install_;
};

TEST_F(GameRootTest, LocalAppDataSourcesAndRefusals) {
  EXPECT_EQ(local_app_data(), install_.local_app_data());
  EXPECT_EQ(storage_dir(), install_.local_app_data() / "TarnwhistleLauncher");
  EXPECT_EQ(pending_path(),
            install_.local_app_data() / "TarnwhistleLauncher" / "install-pending.json");
  EXPECT_EQ(installed_launcher_path()->native(),
            install_.local_app_data().native() +
                "/Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe");

  install_.env.set("LOCALAPPDATA", "");
  EXPECT_THAT(local_app_data(), FailedWith("LOCALAPPDATA must be absolute"));
  install_.env.set("LOCALAPPDATA", "relative/Local");
  EXPECT_THAT(storage_dir(), FailedWith("LOCALAPPDATA must be absolute"));

  // Unset: the XDG folder, then the home folder's.
  install_.env.unset("LOCALAPPDATA");
  install_.env.set("XDG_DATA_HOME", "/xdg/data");
  EXPECT_EQ(local_app_data(), std::filesystem::path("/xdg/data"));
  install_.env.unset("XDG_DATA_HOME");
  install_.env.set("HOME", "/home/player");
  EXPECT_EQ(local_app_data(), std::filesystem::path("/home/player/.local/share"));
  install_.env.unset("HOME");
  EXPECT_THAT(pending_path(), FailedWith("LOCALAPPDATA unavailable"));

  std::filesystem::create_directory_symlink(install_.scratch.path(), install_.scratch / "link");
  install_.env.set("LOCALAPPDATA", (install_.scratch / "link" / "Local").string());
  EXPECT_THAT(local_app_data(), FailedWith("Link/reparse path refused"));
}

TEST_F(GameRootTest, EachRuleRefusesWithItsText) {
  const std::string local = install_.local_app_data().string();
  install_.env.set("WINDIR", "/Windows");
  install_.env.set("ProgramFiles", "/opt/Program Files");
  install_.env.set("ProgramFiles(x86)", "/opt/x86");
  install_.env.set("ProgramData", "");  // empty names no folder
  install_.env.set("USERPROFILE", "/home/Player");
  install_.env.set("APPDATA", "/home/Player/AppData/Roaming");
  install_.env.set("PUBLIC", "/home/Public");
  const std::filesystem::path link = install_.scratch / "link";
  std::filesystem::create_directory_symlink(install_.scratch.path(), link);

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"games/Tarnwhistle", "Game root must be an absolute local path"},
      {"/games/../Tarnwhistle", "Game root must be an absolute local path"},
      {"/games/./Tarnwhistle", "Game root must be an absolute local path"},
      {"/games/data:stream", "Game root namespace refused"},
      {"/:a:b", "Game root namespace refused"},
      {"/", "Volume root refused"},
      {"//", "Volume root refused"},
      {"/games/a|b", "Game root segment refused"},
      {"/games/a*", "Game root segment refused"},
      {"/games/trailing ", "Game root segment refused"},
      {"/games/trailing.", "Game root segment refused"},
      {"/games/tab\there", "Game root segment refused"},
      {"/games/nel\xC2\x85", "Game root segment refused"},
      {"/games/bad\xFF", "Game root segment refused"},
      {(link / "games").string(), "Link/reparse path refused"},
      {"/windows/games", "System game root refused"},
      {"/WINDOWS//Games/", "System game root refused"},
      {"/opt/program files/x", "System game root refused"},
      {"/OPT/X86/Games", "System game root refused"},
      {"/home/player", "Profile root refused"},
      {"/home/Public/", "Profile root refused"},
      {local, "Profile root refused"},
      {"/home/Player/AppData/Roaming", "Profile root refused"},
      {"/home/player/appdata/roaming/godot/app_userdata/Tarnwhistle",
       "Client profile directory refused"},
      {local + "/TarnwhistleLauncher", "Launcher storage game root refused"},
      {local + "/tarnwhistlelauncher/games", "Launcher storage game root refused"},
      {local + "/Programs/Tarnwhistle", "Launcher storage game root refused"},
  };
  for (const auto& [root, text] : cases) {
    EXPECT_THAT(validate_game_root(root), FailedWith(text)) << root;
  }

  for (const std::string& root : std::vector<std::string>{"/games", "/games/T\xC3\xA4rnwhistle", "/home/Player/Games", "/home/Player/AppData/Godot",
        "/opt/Program Files2", local + "/Tarnwhistle", "/games/a\\b"}) {
    EXPECT_THAT(validate_game_root(root), Succeeded()) << root;
    EXPECT_EQ(validate_game_root(root)->native(), root);
  }
}

TEST_F(GameRootTest, FirstFailingRuleDecides) {
  // Each root breaks two rules; the earlier one names the refusal.
  const std::string local = install_.local_app_data().string();
  const std::filesystem::path link = install_.scratch / "link";
  std::filesystem::create_directory_symlink(install_.scratch.path(), link);
  install_.env.set("WINDIR", "/Windows");
  install_.env.set("ProgramData", link.string());
  install_.env.set("USERPROFILE", "/Windows/Profiles/Player");
  install_.env.set("APPDATA", local + "/TarnwhistleLauncher");
  install_.env.set("PUBLIC", local + "/TarnwhistleLauncher/Godot/app_userdata/Public");

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/games/../a|b", "Game root must be an absolute local path"},       // 1 before 4
      {"/games/x:y|z", "Game root namespace refused"},                    // 2 before 4
      {"/Windows/a|b", "Game root segment refused"},                      // 4 before 6
      {(link / "games").string(), "Link/reparse path refused"},           // 5 before 6
      {"/Windows/Profiles/Player", "System game root refused"},           // 6 before 7
      {local + "/TarnwhistleLauncher/Godot/app_userdata/Public",
       "Profile root refused"},                                           // 7 before 8 and 9
      {local + "/TarnwhistleLauncher/Godot/app_userdata/Tarnwhistle",
       "Client profile directory refused"},                               // 8 before 9
  };
  for (const auto& [root, text] : cases) {
    EXPECT_THAT(validate_game_root(root), FailedWith(text)) << root;
  }
}

TEST_F(GameRootTest, StorageRuleNeedsTheLocalAppDataFolder) {
  install_.env.unset("LOCALAPPDATA");
  install_.env.unset("HOME");
  EXPECT_THAT(validate_game_root("/games/Tarnwhistle"), FailedWith("LOCALAPPDATA unavailable"));
}

}  // namespace
}  // namespace tarnwhistle::install_config
