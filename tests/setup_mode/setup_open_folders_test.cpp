// A normal user may make the game root, the data folder or the program folder before Setup, and
// under a umask of 002 (the default of private user groups) or 000 mkdir leaves it open to
// group or others. Whatever modes it has, after Setup, a game install and a start no other user
// can reach anything in it; and a record that another user put into such a folder while it was
// open is refused, never read. The user is kNormalUser, the other user nobody.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/result.h"
#include "platform/os_error.h"
#include "setup_fixture.h"
#include "support/other_user_hold.h"
#include "support/other_user_run.h"

namespace tarnwhistle::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kReference = "0123456789abcdef0123456789abcdef";

struct EntryOwner {
  unsigned mode = 0;
  unsigned uid = 0;
};

EntryOwner owner_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return {info.st_mode & 07777u, info.st_uid};
}

void give_to(const fs::path& top, unsigned uid) {
  ASSERT_EQ(::lchown(top.c_str(), uid, uid), 0) << top;
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0) << entry.path();
  }
}

class SetupOpenFolders : public SetupMachine {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "the user and the other user are accounts only root can become";
    }
    launcher_copy_ = other_user_copy(TW_LAUNCHER_TEST_PATH, dir_.path(), dir_.path() / "bin");
    reports_ = dir_ / "reports";
    fresh_machine();
  }

  // An empty LOCALAPPDATA and report folder of the user's, and no game root.
  void fresh_machine() {
    fs::remove_all(appdata());
    fs::remove_all(game_root());
    fs::remove_all(reports_);
    for (const fs::path& folder : {appdata(), reports_}) {
      fs::create_directories(folder);
      fs::permissions(folder, fs::perms(0755));
      ASSERT_EQ(::chown(folder.c_str(), kNormalUser, kNormalUser), 0);
    }
    ASSERT_EQ(::chown(dir_.path().c_str(), kNormalUser, kNormalUser), 0);
    let_others_through(dir_.path(), dir_.path());
  }

  [[nodiscard]] std::map<std::string, std::string> user_env() const {
    return {{"LOCALAPPDATA", appdata().string()}, {"PATH", "/usr/bin:/bin"}};
  }

  ProcessOutcome as_user(const std::string& umask, const std::string& program,
                         const std::vector<std::string>& args) const {
    return run_as_user(kNormalUser, umask, program, args, user_env());
  }

  ProcessOutcome setup_as_user(const std::string& umask, std::vector<std::string> options) {
    options.insert(options.end(),
                   {"--installer-report", (reports_ / ("report-" + std::to_string(++reports_made_)))
                                              .string()});
    return as_user(umask, launcher_copy_.string(), options);
  }

  ProcessOutcome install_as_user(const std::string& umask) {
    return setup_as_user(umask,
                         {"--installer-operation", "install", "--game-root", game_root().string()});
  }

  // The installed launcher started directly; without a display it runs everything up to the
  // window, which it cannot open.
  ProcessOutcome start_as_user(const std::string& umask) const {
    return as_user(umask, installed_launcher().string(), {});
  }

  // A game version in the game root, as the game install writes it: the user's own files.
  void install_game() {
    add_signed_version(game_root(), kReference);
    give_to(game_root(), kNormalUser);
  }

  [[nodiscard]] fs::path program_folder() const { return installed_launcher().parent_path(); }

  [[nodiscard]] std::vector<fs::path> launcher_folders() const {
    return {storage(), program_folder(), game_root()};
  }

  [[nodiscard]] std::vector<fs::path> launcher_entries() const {
    std::vector<fs::path> entries;
    for (const fs::path& top : launcher_folders()) {
      entries.push_back(top);
      for (const auto& entry : fs::recursive_directory_iterator(top)) {
        entries.push_back(entry.path());
      }
    }
    return entries;
  }

  fs::path launcher_copy_;
  fs::path reports_;
  int reports_made_ = 0;
};

TEST_F(SetupOpenFolders, AFolderTheUserMadeOpenBeforehandIsTheUsersAloneAfterSetupAndAStart) {
  struct Case {
    std::string umask;
    std::string_view name;
    std::function<fs::path()> folder;
  };
  const auto game_root = [this] { return this->game_root(); };
  const auto data_folder = [this] { return storage(); };
  const auto program_folder = [this] { return this->program_folder(); };
  const std::vector<Case> cases = {
      {"002", "game root", game_root},         {"000", "game root", game_root},
      {"002", "data folder", data_folder},     {"000", "data folder", data_folder},
      {"000", "program folder", program_folder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " made under umask " + c.umask);
    fresh_machine();
    const fs::path made = c.folder();
    const ProcessOutcome mkdir = as_user(c.umask, "/bin/mkdir", {"-p", made.string()});
    ASSERT_EQ(mkdir.exit_code, 0) << mkdir.err;
    ASSERT_EQ(owner_of(made).mode, c.umask == "002" ? 0775u : 0777u);

    const ProcessOutcome installed = install_as_user(c.umask);
    ASSERT_EQ(installed.exit_code, 0) << installed.err;
    install_game();
    const ProcessOutcome started = start_as_user(c.umask);
    EXPECT_EQ(started.err.find("refused: Filesystem"), std::string::npos) << started.err;

    for (const fs::path& folder : launcher_folders()) {
      EXPECT_EQ(owner_of(folder).mode, 0700u) << folder;
    }
    EXPECT_EQ(held_by_other_user(launcher_entries()), std::vector<fs::path>{});
  }
}

// An earlier build left a data folder the user had made 0777 as it was: another user could
// rename install.json aside and put a file of its own in its place. Every run refuses that
// record with the privacy text before it writes anything of its own, and the installation is
// the user's alone again.
TEST_F(SetupOpenFolders, ARecordAnotherUserPutIntoAnOpenDataFolderIsRefused) {
  const ProcessOutcome mkdir = as_user("000", "/bin/mkdir", {"-p", storage().string()});
  ASSERT_EQ(mkdir.exit_code, 0) << mkdir.err;
  const ProcessOutcome installed = install_as_user("000");
  ASSERT_EQ(installed.exit_code, 0) << installed.err;
  fs::permissions(storage(), fs::perms(0777));
  const fs::path config = storage() / "install.json";
  const ProcessOutcome planted = run_as_other_user(
      "/bin/sh", {"-c", "mv \"$0\" \"$0.aside\" && cp \"$0.aside\" \"$0\"", config.string()},
      {{"PATH", "/usr/bin:/bin"}});
  ASSERT_EQ(planted.exit_code, 0) << planted.err;
  ASSERT_EQ(owner_of(config).uid, kNobody);

  const std::string privacy = wrap_text("Filesystem refused: {}", platform::kNotPrivateText);
  const std::string setup_refusal = "Installer refused: " + privacy + "\n";
  const auto before = snapshot(appdata());
  const ProcessOutcome info = setup_as_user("000", {"--installer-operation", "info"});
  EXPECT_EQ(info.exit_code, 2);
  EXPECT_EQ(info.err, setup_refusal);
  const ProcessOutcome reinstall = install_as_user("000");
  EXPECT_EQ(reinstall.exit_code, 2);
  EXPECT_EQ(reinstall.err, setup_refusal);
  const ProcessOutcome uninstall =
      setup_as_user("000", {"--installer-operation", "uninstall", "--remove-game", "false"});
  EXPECT_EQ(uninstall.exit_code, 2);
  EXPECT_EQ(uninstall.err, setup_refusal);
  EXPECT_EQ(snapshot(appdata()), before);
  EXPECT_FALSE(fs::exists(storage() / "install-pending.json"));

  const ProcessOutcome started = start_as_user("000");
  EXPECT_EQ(started.exit_code, 2);
  EXPECT_NE(started.err.find("Tarnwhistle Launcher refused: Launcher update refused: " + privacy),
            std::string::npos)
      << started.err;
  EXPECT_EQ(snapshot(appdata()), before);
  // Narrowed before anything in it was read, so it was no longer the other user's to change.
  EXPECT_EQ(owner_of(storage()).mode, 0700u);
  EXPECT_EQ(owner_of(config).uid, kNobody);
}

}  // namespace
}  // namespace tarnwhistle::testing
