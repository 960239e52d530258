// A bootstrap folder, script, desktop entry or helper bundle that other users could change, and a
// script that is not this build's, are refused before an install or a direct start of the
// launcher writes anything: the refusal leaves every file under LOCALAPPDATA with its bytes and
// adds or removes no name, so nothing (no pending journal, no rewritten session) is left to block
// the next run once the entry is mended.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "setup_fixture.h"

namespace tarnwhistle::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kShared = "Bootstrap entry open to other users refused";
constexpr std::string_view kDiffers = "Existing bootstrap entry differs";

// A script as another build of the launcher may have left it: this build's text and one line more.
void append_line(const fs::path& script) {
  write_file(script, read_file(script) + "echo another build\n");
}

// The names whose entries differ between two snapshots: added, removed or with other bytes.
std::vector<std::string> changed(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : before) {
    const auto now = after.find(name);
    if (now == after.end() || now->second != bytes) {
      names.push_back(name);
    }
  }
  for (const auto& [name, bytes] : after) {
    if (!before.contains(name)) {
      names.push_back(name);
    }
  }
  return names;
}

class SetupSharedBootstrap : public SetupMachine {
 protected:
  // The installed launcher started directly, as a user starts it: its refusal and exit code.
  ProcessOutcome start_launcher() {
    return run_process(installed_launcher().string(), {},
                       {{"LOCALAPPDATA", appdata().string()}, {"PATH", "/usr/bin:/bin"}});
  }
};

TEST_F(SetupSharedBootstrap, RefusalsComeBeforeTheFirstWriteAndChangeNothing) {
  struct Shape {
    const char* name;
    std::function<fs::path()> entry;
    std::function<void(const fs::path&)> open_up;
    std::string_view refusal = kShared;
  };
  const auto group_writable = [](const fs::path& entry) {
    fs::permissions(entry, fs::perms::group_write, fs::perm_options::add);
  };
  const auto owned_by_nobody = [](const fs::path& entry) {
    ASSERT_EQ(::lchown(entry.c_str(), 65534, 65534), 0);
  };
  const std::vector<Shape> shapes = {
      {"the bootstrap folder at 0775", [this] { return bootstrap(); },
       [](const fs::path& entry) { fs::permissions(entry, static_cast<fs::perms>(0775)); }},
      {"a group-writable script",
       [this] { return bootstrap() / "Start-Tarnwhistle.sh"; },
       group_writable},
      {"a desktop entry owned by nobody",
       [this] { return bootstrap() / "Tarnwhistle Launcher.desktop"; }, owned_by_nobody},
      {"a group-writable helper bundle",
       [this] { return bootstrap() / file_sha256(TW_LAUNCHER_TEST_PATH); },
       group_writable},
      {"a script of another build", [this] { return bootstrap() / "Start-Tarnwhistle.sh"; },
       append_line, kDiffers},
      {"an empty script", [this] { return bootstrap() / "Start-Tarnwhistle.sh"; },
       [](const fs::path& entry) { write_file(entry, ""); }, "Metadata size refused"},
      {"a script of another build and a desktop entry owned by nobody",
       [this] { return bootstrap() / "Start-Tarnwhistle.sh"; },
       [&](const fs::path& entry) {
         append_line(entry);
         owned_by_nobody(entry.parent_path() / "Tarnwhistle Launcher.desktop");
       },
       kDiffers},
  };
  struct Operation {
    const char* name;
    // Runs it and gives what it printed or reported of its refusal.
    std::function<std::string()> run;
  };
  const std::vector<Operation> operations = {
      {"a reinstall",
       [this] {
         const SetupRun run = install(game_root());
         EXPECT_EQ(run.outcome.exit_code, 2);
         return run.report;
       }},
      {"a direct start",
       [this] {
         const ProcessOutcome run = start_launcher();
         EXPECT_EQ(run.exit_code, 2);
         return run.err;
       }},
  };
  // One installation, copied afresh for every case.
  ASSERT_EQ(install(game_root()).outcome.exit_code, 0);
  const fs::path installed = dir_ / "installed";
  fs::copy(appdata(), installed, fs::copy_options::recursive);
  for (const Operation& operation : operations) {
    for (const Shape& shape : shapes) {
      SCOPED_TRACE(fmt::format("{} over {}", operation.name, shape.name));
      fs::remove_all(appdata());
      fs::copy(installed, appdata(), fs::copy_options::recursive);
      shape.open_up(shape.entry());
      const auto before = snapshot(appdata());

      const std::string refusal = operation.run();
      EXPECT_EQ(refusal,
                operation.name == std::string("a reinstall")
                    ? fmt::format(
                          R"({{"format":1,"message":"{}","ok":false,"operation":"install"}})",
                          shape.refusal)
                    : fmt::format("Tarnwhistle Launcher refused: Launcher update refused: {}\n",
                                  shape.refusal));
      EXPECT_EQ(changed(before, snapshot(appdata())), std::vector<std::string>{});
    }
  }
}

// A first install over what a machine may hold before any installation: a bootstrap folder that
// already exists open to the group, a helper bundle of this build left open to the group (with
// the lock files that a refused Setup leaves), or a script of another build. Refused before its
// journal, or before the Setup lock when the folder or the script refuses, so no interrupted
// Setup blocks the launcher afterwards.
TEST_F(SetupSharedBootstrap, AFirstInstallOverOpenEntriesCreatesNothing) {
  struct Case {
    const char* name;
    std::function<void()> lay_out;
    std::function<void()> mend;
    std::string_view refusal = kShared;
  };
  const Case cases[] = {
      {"the bootstrap folder at 0775",
       [this] {
         fs::create_directories(bootstrap());
         fs::permissions(bootstrap(), static_cast<fs::perms>(0775));
       },
       [this] { fs::permissions(bootstrap(), static_cast<fs::perms>(0700)); }},
      {"a helper bundle at 0775",
       [this] {
         const fs::path bundle = bootstrap() / file_sha256(TW_LAUNCHER_TEST_PATH);
         fs::create_directories(bundle);
         fs::permissions(bundle, static_cast<fs::perms>(0775));
         write_file(bootstrap() / "launcher-update.lock", "");
         write_file(default_root() / "operation.lock", "");
         write_file(default_root() / "client.lock", "");
       },
       [this] {
         fs::permissions(bootstrap() / file_sha256(TW_LAUNCHER_TEST_PATH),
                         static_cast<fs::perms>(0700));
       }},
      {"a script of another build",
       [this] { write_file(bootstrap() / "Start-Tarnwhistle.sh", "#!/bin/sh\nexit 3\n"); },
       [this] { fs::remove(bootstrap() / "Start-Tarnwhistle.sh"); }, kDiffers},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(appdata());
    fs::remove_all(game_root());
    c.lay_out();
    const auto before = snapshot(appdata());

    const SetupRun run = install(game_root());
    EXPECT_EQ(run.outcome.exit_code, 2);
    EXPECT_EQ(run.report,
              fmt::format(R"({{"format":1,"message":"{}","ok":false,"operation":"install"}})",
                          c.refusal));
    EXPECT_EQ(changed(before, snapshot(appdata())), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(game_root()));

    // Mended by hand, the same Setup installs with nothing left over to recover.
    c.mend();
    const SetupRun mended = install(game_root());
    EXPECT_EQ(mended.outcome.exit_code, 0) << mended.report;
  }
}

}  // namespace
}  // namespace tarnwhistle::testing
