// Crash safety of the install: the run is killed (SIGKILL) at every pass through each of its
// named write points in turn, and again at the same pass of the resumed run; afterwards a rerun
// of the same Setup completes the same installation, every record is whole, nothing is left
// half-written, and nothing outside the launcher's folders and the game root has been touched.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "install_config/install_env.h"
#include "release/check.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "update/update_fixture.h"

namespace tarnwhistle::testing {
namespace {

constexpr std::string_view kSetupBytes = "Tarnwhistle Setup build 2.1.0";

// Every file under `folder` with its bytes, by path relative to `folder`.
std::map<std::string, std::string> tree(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = std::filesystem::relative(entry.path(), folder).string();
    files[name] = entry.is_regular_file() ? read_file(entry.path()) : std::string("<folder>");
  }
  return files;
}

class InstallCrashTest : public ::testing::Test {
 protected:
  InstallCrashTest() { write_file(key_file_, shared_key().private_key_pem()); }

  // One scratch machine: LOCALAPPDATA, a Setup executable and a game root, all below `scratch`.
  struct Machine {
    TempDir scratch;
    [[nodiscard]] std::filesystem::path local() const { return scratch / "Local"; }
    [[nodiscard]] std::filesystem::path root() const { return scratch / "Games" / "Tarnwhistle"; }
    [[nodiscard]] std::filesystem::path setup() const { return scratch / "Downloads/Setup.exe"; }
  };

  // Runs the install; with a point, killed at its `hit`-th pass.
  [[nodiscard]] ProcessOutcome run_setup(const Machine& machine, std::string_view point = {},
                                         int hit = 1) const {
    std::map<std::string, std::string> env = {{"LOCALAPPDATA", machine.local().string()}};
    if (!point.empty()) {
      env["TW_FAULT_POINT"] = std::string(point);
      env["TW_FAULT_HIT"] = std::to_string(hit);
    }
    return run_process(TW_INSTALLER_CRASH_CHILD,
                       {key_file_.string(), machine.root().string(), machine.setup().string()},
                       env);
  }

  static void expect_installed(const Machine& machine) {
    const std::string hash = release::sha256_hex(kSetupBytes);
    const std::filesystem::path storage = machine.local() / "TarnwhistleLauncher";
    const std::filesystem::path installed =
        machine.local() / "Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe";
    EXPECT_EQ(read_file(storage / "bootstrap/active.json"),
              R"({"format":1,"bundle":")" + hash + R"(","target":")" + installed.string() +
                  R"("})");
    EXPECT_EQ(read_file(storage / "bootstrap/launcher-state.json"),
              R"({"format":1,"sequence":4,"manifest_sha256":null,"version":"2.1.0","accepted":null})");
    EXPECT_EQ(read_file(storage / "install.json"),
              R"({"format":1,"game_root":")" + machine.root().string() + R"("})");
    EXPECT_EQ(read_file(storage / "setup-registration.json"),
              R"({"format":1,"target":")" + installed.string() + R"(","game_root":")" +
                  machine.root().string() + R"("})");
    EXPECT_EQ(read_file(installed), kSetupBytes);
    EXPECT_EQ(read_file(storage / "bootstrap" / hash / "helper.exe"), kSetupBytes);

    // Exactly the installation's files: no journal, no temporary, partial or probe file, and
    // nothing beside the launcher's folders, the game root and what was there before.
    std::set<std::string> names;
    for (const auto& [name, bytes] : tree(machine.scratch.path())) {
      names.insert(name);
    }
    const std::string launcher = "Local/TarnwhistleLauncher/";
    const std::set<std::string> expected = {
        "Downloads",
        "Downloads/Setup.exe",
        "Games",
        "Games/Tarnwhistle",
        "Games/Tarnwhistle/client.lock",
        "Games/Tarnwhistle/operation.lock",
        "Local",
        "Local/Programs",
        "Local/Programs/TarnwhistleLauncher",
        "Local/Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe",
        "Local/TarnwhistleLauncher",
        launcher + "install.json",
        launcher + "setup-last-completed.json",
        launcher + "setup-registration.json",
        launcher + "bootstrap",
        launcher + "bootstrap/active.json",
        launcher + "bootstrap/launcher-state.json",
        launcher + "bootstrap/Start-Tarnwhistle.sh",
        launcher + "bootstrap/Tarnwhistle Launcher.desktop",
        launcher + "bootstrap/" + hash,
        launcher + "bootstrap/" + hash + "/helper.exe",
    };
    EXPECT_EQ(names, expected);
  }

  TempDir keys_;
  const std::filesystem::path key_file_ = keys_ / "key.pem";
};

TEST_F(InstallCrashTest, EveryInterruptionIsCompletedByARerun) {
  // Each named write point of the install; a point passed more than once (each metadata file,
  // each removal) is killed at every pass.
  const std::vector<std::string_view> points = {
      "setup.journal_written",      "setup.root_created",
      "setup.probe_written",        "setup.removed",
      "setup.locks_taken",          "setup.target_folder_created",
      "setup.bundle_copied",        "setup.launcher_copied",
      "setup.launcher_moved",       "setup.metadata_temporary_written",
      "setup.metadata_moved",       "setup.bootstrap_entry_written",
      "setup.completion_written",
  };
  for (const std::string_view point : points) {
    for (int hit = 1;; ++hit) {
      SCOPED_TRACE(std::string(point) + " pass " + std::to_string(hit));
      Machine machine;
      write_file(machine.setup(), kSetupBytes);
      std::filesystem::create_directories(machine.local());

      const ProcessOutcome first = run_setup(machine, point, hit);
      if (first.exit_code == 0) {
        // The run passed the point fewer times: every pass has been covered.
        EXPECT_GT(hit, 1) << "the install never reached this point";
        expect_installed(machine);
        break;
      }
      ASSERT_EQ(first.signal, SIGKILL) << first.err;
      // The resumed run is killed at the same pass of its own way, then a third run completes.
      const ProcessOutcome second = run_setup(machine, point, hit);
      ASSERT_TRUE(second.exit_code == 0 || second.signal == SIGKILL) << second.err;
      const ProcessOutcome last = run_setup(machine);
      ASSERT_EQ(last.exit_code, 0) << last.err;
      expect_installed(machine);
    }
  }
}

}  // namespace
}  // namespace tarnwhistle::testing
