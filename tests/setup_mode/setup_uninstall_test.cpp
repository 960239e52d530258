// Setup's uninstall seen from outside: uninstalled.json as a copy of the active pointer, the
// official game files deleted only when asked, launcher files and records kept, and the
// refusals that come before anything is deleted.
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "safe_fs/safe_fs.h"
#include "setup_fixture.h"

namespace tarnwhistle::testing {
namespace {

namespace fs = std::filesystem;

// The version id that SetUp installs under; its folder is versions/<kReference>, and its payload
// lies in versions/<kReference>/payload.
constexpr std::string_view kReference = "0123456789abcdef0123456789abcdef";
// Reports are compared byte for byte, so the key order and spacing here must match what Setup
// writes exactly.
constexpr std::string_view kUninstallComplete =
    R"({"format":1,"message":"Setup operation complete","ok":true,"operation":"uninstall"})";

// The doubled braces are fmt escapes and come out single; refusal("X") gives
// {"format":1,"message":"X","ok":false,"operation":"uninstall"}, with the message put in as it is
// and nothing escaped.
std::string refusal(std::string_view message) {
  return fmt::format(R"({{"format":1,"message":"{}","ok":false,"operation":"uninstall"}})",
                     message);
}

// Each test starts from a completed install into game_root() with one signed version added;
// payload_ holds the files that version laid down, which the tests check for deletion or survival.
class SetupUninstall : public SetupMachine {
 protected:
  // An installation with one committed game version in its root.
  void SetUp() override {
    const auto run = install(game_root());
    // A fatal failure in SetUp keeps gtest from running the test body, so no test runs against a
    // half-made installation.
    ASSERT_EQ(run.outcome.exit_code, 0) << run.outcome.err << run.report;
    payload_ = add_signed_version(game_root(), kReference);
  }

  // Everything but the official game files: launcher, records, bootstrap, game history.
  [[nodiscard]] std::map<std::string, std::string> kept() const {
    // Drops uninstalled.json, the one file an uninstall writes under appdata, and adds the game
    // root's files except those ending in .bin or .exe; the "game/" prefix keeps those names apart
    // from appdata's.
    auto files = snapshot(appdata());
    files.erase("TarnwhistleLauncher/bootstrap/uninstalled.json");
    for (auto& [name, bytes] : snapshot(game_root())) {
      if (!name.ends_with(".bin") && !name.ends_with(".exe")) {
        files["game/" + name] = bytes;
      }
    }
    return files;
  }

  std::vector<fs::path> payload_;
};

// Keeping the game must leave the game root untouched and change appdata by exactly one added
// file, whose bytes equal active.json.
TEST_F(SetupUninstall, KeepingTheGameWritesOnlyTheUninstalledRecord) {
  const auto game_before = snapshot(game_root());
  const auto appdata_before = snapshot(appdata());
  const auto run = uninstall("false");
  EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.err;
  EXPECT_EQ(run.report, kUninstallComplete);
  EXPECT_EQ(read_file(bootstrap() / "uninstalled.json"), read_file(bootstrap() / "active.json"));
  EXPECT_EQ(snapshot(game_root()), game_before);
  auto appdata_after = snapshot(appdata());
  appdata_after.erase("TarnwhistleLauncher/bootstrap/uninstalled.json");
  EXPECT_EQ(appdata_after, appdata_before);
}

// An earlier build moved a version into place on an ntfs-3g partition by making an empty folder
// at its name first; a kill in between left versions/<id> empty. Every Setup still completes,
// and such a folder is left as it is.
TEST_F(SetupUninstall, AnEmptyVersionFolderAnEarlierBuildLeftStopsNoSetup) {
  // An id other than kReference, so this folder holds no payload and no record vouches for it.
  const fs::path empty = game_root() / "versions" / "fedcba9876543210fedcba9876543210";
  fs::create_directory(empty);
  const auto reinstalled = install(game_root());
  EXPECT_EQ(reinstalled.outcome.exit_code, 0) << reinstalled.outcome.err << reinstalled.report;
  const auto kept_game = uninstall("false");
  EXPECT_EQ(kept_game.outcome.exit_code, 0) << kept_game.outcome.err << kept_game.report;
  const auto again = install(game_root());
  EXPECT_EQ(again.outcome.exit_code, 0) << again.outcome.err << again.report;
  const auto removed = uninstall("true");
  EXPECT_EQ(removed.outcome.exit_code, 0) << removed.outcome.err << removed.report;
  EXPECT_EQ(removed.report, kUninstallComplete);
  for (const auto& file : payload_) {
    EXPECT_FALSE(fs::exists(file)) << file;
  }
  // Removing the game deletes the payload files but must not remove a version folder it did not
  // fill.
  EXPECT_TRUE(fs::is_directory(empty));
}

TEST_F(SetupUninstall, RemovingTheGameDeletesOnlyTheVerifiedPayloadFiles) {
  // A user file inside the payload folder; only the verified payload files may go, so this one and
  // notes.txt survive.
  write_file(game_root() / "versions" / kReference / "payload" / "saves" / "mine.sav", "keep");
  write_file(game_root() / "notes.txt", "keep");
  const auto kept_before = kept();
  ASSERT_FALSE(payload_.empty());

  const auto run = uninstall("true");
  EXPECT_EQ(run.outcome.exit_code, 0) << run.outcome.err;
  EXPECT_EQ(run.report, kUninstallComplete);
  for (const auto& file : payload_) {
    EXPECT_FALSE(fs::exists(file)) << file;
  }
  EXPECT_EQ(kept(), kept_before);
  EXPECT_EQ(read_file(game_root() / "versions" / kReference / "payload" / "saves" / "mine.sav"),
            "keep");
  EXPECT_EQ(read_file(bootstrap() / "uninstalled.json"), read_file(bootstrap() / "active.json"));

  // Again, with the files already gone and the launcher deleted: uninstalled.json vouches for it.
  fs::remove(installed_launcher());
  EXPECT_EQ(uninstall("true").report, kUninstallComplete);
}

TEST_F(SetupUninstall, PayloadReplacedByALinkIsNeverFollowed) {
  const fs::path outside = dir_ / "outside.bin";
  write_file(outside, "not the game's");
  fs::remove(payload_.front());
  // The first payload file becomes a link to a file outside the game; uninstall must refuse, leave
  // the target's bytes alone and write no uninstalled.json.
  fs::create_symlink(outside, payload_.front());
  const auto run = uninstall("true");
  EXPECT_EQ(run.outcome.exit_code, 2);
  EXPECT_EQ(read_file(outside), "not the game's");
  EXPECT_FALSE(fs::exists(bootstrap() / "uninstalled.json"));
}

TEST_F(SetupUninstall, RefusalsComeBeforeAnyDeletion) {
  // The machine without the reports of the Setup runs.
  const auto machine = [this] {
    // Every Setup run writes a report into dir_, so names starting with "report-" are dropped;
    // everything else must match the snapshot taken before.
    auto files = snapshot(dir_.path());
    std::erase_if(files, [](const auto& file) { return file.first.starts_with("report-"); });
    return files;
  };
  const auto before = machine();
  struct Case {
    std::string name;
    std::vector<std::string> options;
    std::string report;
  };
  // TRUE and yes both give the boolean refusal, so the value is matched with case and not read as
  // a yes/no word; with no --remove-game at all the option itself is required.
  const Case cases[] = {
      {"capitals", {"--installer-operation", "uninstall", "--remove-game", "TRUE"},
       refusal("Remove-game boolean refused")},
      {"empty-looking value", {"--installer-operation", "uninstall", "--remove-game", "yes"},
       refusal("Remove-game boolean refused")},
      {"game root in place of remove-game",
       {"--installer-operation", "uninstall", "--game-root", game_root().string()},
       refusal("Remove-game option required")},
  };
  for (const auto& c : cases) {
    const auto run = setup(c.options);
    EXPECT_EQ(run.outcome.exit_code, 2) << c.name;
    EXPECT_EQ(run.report, c.report) << c.name;
    // The == inside EXPECT_TRUE makes a failure print only the case name, not both snapshots.
    EXPECT_TRUE(machine() == before) << c.name;
  }
}

TEST_F(SetupUninstall, PendingJournalRequiresRecoveryFirst) {
  // Even an empty object as the journal is enough to demand recovery.
  write_file(storage() / "install-pending.json", "{}");
  for (const std::string third : {"--game-root", "--remove-game"}) {
    // The --game-root form, which is refused for a missing --remove-game when no journal exists,
    // here gets the recovery refusal, so the journal is checked first.
    const auto run = setup({"--installer-operation", "uninstall", third,
                            third == "--game-root" ? game_root().string() : "true"});
    EXPECT_EQ(run.report, refusal("Interrupted Setup requires recovery")) << third;
  }
  for (const auto& file : payload_) {
    EXPECT_TRUE(fs::exists(file)) << file;
  }
}

TEST_F(SetupUninstall, RunningGameClientRefusesAndNothingIsDeleted) {
  // A running client holds client.lock for its whole life.
  auto held = safe_fs::open_lock_file(game_root() / "client.lock");
  ASSERT_TRUE(held.has_value()) << held.error();
  const auto run = uninstall("true");
  EXPECT_EQ(run.outcome.exit_code, 2);
  EXPECT_NE(run.report.find(R"("message":"Filesystem refused: )"), std::string::npos)
      << run.report;
  for (const auto& file : payload_) {
    EXPECT_TRUE(fs::exists(file)) << file;
  }
  EXPECT_FALSE(fs::exists(bootstrap() / "uninstalled.json"));
}

using SetupUninstallUnregistered = SetupMachine;

// No install runs in this fixture, so there is no registration to read; the report ends in os
// error 2, the error of a missing file, and the payload in default_root() stays.
TEST_F(SetupUninstallUnregistered, NeverRegisteredFailsOnTheRegistrationRead) {
  const auto payload = add_signed_version(default_root(), kReference);
  const auto run = uninstall("true");
  EXPECT_EQ(run.outcome.exit_code, 2);
  EXPECT_TRUE(run.report.starts_with(R"({"format":1,"message":"Filesystem refused: )"))
      << run.report;
  EXPECT_TRUE(run.report.ends_with(R"x( (os error 2)","ok":false,"operation":"uninstall"})x"))
      << run.report;
  for (const auto& file : payload) {
    EXPECT_TRUE(fs::exists(file)) << file;
  }
}

}  // namespace
}  // namespace tarnwhistle::testing
