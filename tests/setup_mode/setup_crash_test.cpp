// An uninstall killed between two deletions of game files (SIGKILL, through the fault flavour of
// the executable): the rerun completes, every record stays whole, and nothing outside the
// launcher's folders and the game root is touched.
#include <csignal>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "setup_fixture.h"

namespace tarnwhistle::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kReference = "0123456789abcdef0123456789abcdef";

using SetupCrash = SetupMachine;

TEST_F(SetupCrash, UninstallKilledBetweenDeletionsCompletesOnRerun) {
  ASSERT_EQ(install(game_root()).outcome.exit_code, 0);
  write_file(dir_ / "outside" / "file.txt", "untouched");
  const auto outside_before = snapshot(dir_ / "outside");
  const auto records_before = snapshot(storage());

  for (std::size_t hit = 1;; ++hit) {
    const auto payload = add_signed_version(game_root(), kReference);
    ASSERT_LE(hit, payload.size()) << "the fault point was never reached";
    fs::remove(bootstrap() / "uninstalled.json");

    const auto killed =
        setup({"--installer-operation", "uninstall", "--remove-game", "true"},
              TW_LAUNCHER_FAULTS_PATH,
              {{"TW_FAULT_POINT", "uninstall.removed"}, {"TW_FAULT_HIT", std::to_string(hit)}});
    ASSERT_EQ(killed.outcome.signal, SIGKILL) << "hit " << hit << ": " << killed.outcome.err;
    EXPECT_EQ(killed.report, "") << "hit " << hit;
    for (std::size_t i = 0; i < payload.size(); ++i) {
      EXPECT_EQ(fs::exists(payload[i]), i >= hit) << "hit " << hit << ": " << payload[i];
    }
    EXPECT_FALSE(fs::exists(bootstrap() / "uninstalled.json"));

    const auto rerun = uninstall("true");
    EXPECT_EQ(rerun.outcome.exit_code, 0) << "hit " << hit << ": " << rerun.outcome.err;
    for (const auto& file : payload) {
      EXPECT_FALSE(fs::exists(file)) << "hit " << hit << ": " << file;
    }
    EXPECT_EQ(read_file(bootstrap() / "uninstalled.json"), read_file(bootstrap() / "active.json"));
    auto records_after = snapshot(storage());
    records_after.erase("bootstrap/uninstalled.json");
    EXPECT_EQ(records_after, records_before) << "hit " << hit;
    EXPECT_EQ(snapshot(dir_ / "outside"), outside_before);
    if (hit == payload.size()) {
      break;
    }
  }
}

}  // namespace
}  // namespace tarnwhistle::testing
