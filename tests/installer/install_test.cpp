// The install transaction: the records of a first installation byte for byte, the reinstall of
// the identical build, the resume guard, the metadata writes, and every leftover an interrupted
// run can leave.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "install_config/config.h"
#include "installer/install.h"
#include "installer_fixture.h"
#include "records/parse_json_record.h"
#include "safe_fs/safe_fs.h"
#include "support/result_matchers.h"
#include "update_core/write_json_atomic.h"

namespace tarnwhistle::testing {
namespace {

// The launcher-state record a first installation must write. It is compared byte for byte, so
// field order and the lack of spaces matter.
constexpr std::string_view kInitialState =
    R"({"format":1,"sequence":4,"manifest_sha256":null,"version":"2.1.0","accepted":null})";

// Names that only an unfinished write leaves behind.
bool is_leftover(const std::string& name) {
  // ".install" anywhere catches "TarnwhistleLauncher.install-<id>.exe" and "active.install.tmp".
  // "install.json" and "install-pending.json" are not caught because no dot comes before
  // "install". The ".setup-write-" prefix catches the probe.
  return name.find(".install") != std::string::npos || name.ends_with(".partial") ||
         name.ends_with(".tmp") || name.starts_with(".setup-write-");
}

// A missing folder yields no leftovers, so the check can run before the folder exists. Full paths
// are collected so a failure message shows where each leftover lies.
std::vector<std::string> leftovers(const std::filesystem::path& folder) {
  std::vector<std::string> found;
  if (!std::filesystem::exists(folder)) {
    return found;
  }
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (is_leftover(entry.path().filename().string())) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

class InstallTest : public InstallerTest {
 protected:
  // A journal for installing to new_root() while the configured root is default_root(). It calls
  // value(), so preparation is expected to succeed.
  [[nodiscard]] installer::Pending prepare_first() const {
    return installer::prepare_journal(context(default_root()), new_root(), source_hash()).value();
  }
  // create_setup_folders() runs before every run_install call, so tests that clear local() still
  // start with the Setup folders in place.
  [[nodiscard]] Status run(installer::Pending journal) const {
    create_setup_folders();
    return installer::run_install(context(default_root()), new_root(), std::move(journal),
                                  setup_exe());
  }
  [[nodiscard]] std::string pointer_bytes() const {
    return R"({"format":1,"bundle":")" + source_hash() + R"(","target":")" + installed().string() +
           R"("})";
  }
  [[nodiscard]] std::string config_bytes() const {
    return R"({"format":1,"game_root":")" + new_root().string() + R"("})";
  }
  [[nodiscard]] std::string registration_bytes() const {
    return R"({"format":1,"target":")" + installed().string() + R"(","game_root":")" +
           new_root().string() + R"("})";
  }
  // Checks every record's bytes, the helper and script files, that no journal or leftover remains,
  // and that check_startup accepts the result. The state parameter lets a caller expect a
  // launcher-state other than the initial one.
  void expect_installed(std::string_view state = kInitialState) const {
    EXPECT_EQ(read_file(bootstrap() / "active.json"), pointer_bytes());
    EXPECT_EQ(read_file(bootstrap() / "launcher-state.json"), state);
    EXPECT_EQ(read_file(storage() / "install.json"), config_bytes());
    EXPECT_EQ(read_file(storage() / "setup-registration.json"), registration_bytes());
    EXPECT_EQ(read_file(installed()), kSetupBytes);
    EXPECT_EQ(read_file(bootstrap() / source_hash() / "helper.exe"), kSetupBytes);
    EXPECT_TRUE(std::filesystem::exists(bootstrap() / "Start-Tarnwhistle.sh"));
    EXPECT_TRUE(std::filesystem::exists(bootstrap() / "Tarnwhistle Launcher.desktop"));
    EXPECT_FALSE(std::filesystem::exists(storage() / "install-pending.json"));
    EXPECT_THAT(leftovers(local()), ::testing::IsEmpty());
    EXPECT_THAT(leftovers(new_root()), ::testing::IsEmpty());
    EXPECT_THAT(install_config::check_startup(), Succeeded());
  }
  // Writes the journal as an interrupted run leaves it.
  void leave_pending(const installer::Pending& journal) const {
    // Writing install-pending.json before run() makes run() see an interrupted run to resume
    // instead of a fresh start.
    std::filesystem::create_directories(storage());
    ASSERT_THAT(update_core::write_json_atomic(storage() / "install-pending.json", journal),
                Succeeded());
  }
};

TEST_F(InstallTest, AFirstInstallationWritesExactlyItsRecords) {
  const installer::Pending journal = prepare_first();
  ASSERT_THAT(run(journal), Succeeded());
  expect_installed();
  // setup-last-completed.json must parse back to the same journal that was prepared.
  const auto completed = release::parse_json_record<installer::Pending>(
      read_file(storage() / "setup-last-completed.json"));
  EXPECT_EQ(completed, journal);
  // A new game root keeps the two lock files the run took, empty, and nothing else.
  std::vector<std::string> names;
  // Each entry in the new root must be a zero-byte file. Together with the UnorderedElementsAre
  // check, only the two lock files may remain.
  for (const auto& entry : std::filesystem::directory_iterator(new_root())) {
    names.push_back(entry.path().filename().string());
    EXPECT_EQ(std::filesystem::file_size(entry.path()), 0u);
  }
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("operation.lock", "client.lock"));
  EXPECT_EQ(std::filesystem::status(installed()).permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::owner_exec);
}

// When new_root() is already the configured root, the run creates no lock files in it, and the
// root stays empty.
TEST_F(InstallTest, InstallingToTheConfiguredRootTakesNoLockOfItsOwn) {
  const update::Context configured = context(new_root());
  auto journal = installer::prepare_journal(configured, new_root(), source_hash());
  ASSERT_THAT(journal, Succeeded());
  create_setup_folders();
  ASSERT_THAT(installer::run_install(configured, new_root(), std::move(*journal), setup_exe()),
              Succeeded());
  EXPECT_TRUE(std::filesystem::is_empty(new_root()));
}

TEST_F(InstallTest, AReinstallOfTheIdenticalBuildKeepsTheLauncherFile) {
  install_fresh();
  // The inode and the mtime nanoseconds are recorded so the check after reinstalling can show the
  // launcher file was left in place rather than rewritten or replaced.
  struct stat before {};
  ASSERT_EQ(::stat(installed().c_str(), &before), 0);
  write_file(bootstrap() / "uninstalled.json", read_file(bootstrap() / "active.json"));

  ASSERT_THAT(install(new_root(), new_root()), Succeeded());
  expect_installed();
  struct stat after {};
  ASSERT_EQ(::stat(installed().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_FALSE(std::filesystem::exists(bootstrap() / "uninstalled.json"));

  // After the executable's bytes change, prepare_journal refuses the new hash because it differs
  // from the installed build's.
  write_file(setup_exe(), "Tarnwhistle Setup build 2.1.0, rebuilt");
  EXPECT_THAT(installer::prepare_journal(context(new_root()), new_root(),
                                         release::sha256_hex("Tarnwhistle Setup build 2.1.0, rebuilt")),
              FailedWith("Setup only reinstalls the identical T6 executable"));
}

// check_resumed_metadata(file, before, after) takes before and after as Base64 text, with nullopt
// meaning absent. A file holding either value passes. An absent file passes only when before is
// also absent. Any third value is refused.
TEST_F(InstallTest, TheResumeGuardAcceptsOnlyTheBeforeOrTheNewValue) {
  TempDir temp;
  const std::filesystem::path file = temp / "install.json";
  const std::string before = base64_encode("before");
  const std::string after = base64_encode("after");
  struct Case {
    std::string name;
    std::optional<std::string> content;  // none: no file
    std::optional<std::string> before;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"absent before and now", std::nullopt, std::nullopt, true},
      {"absent now, present before", std::nullopt, before, false},
      {"before value", "before", before, true},
      {"new value", "after", before, true},
      {"new value, absent before", "after", std::nullopt, true},
      {"third value", "third", before, false},
      {"third value, absent before", "third", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file);
    if (c.content) {
      write_file(file, *c.content);
    }
    const Status result = installer::check_resumed_metadata(file, c.before, after);
    if (c.accepted) {
      EXPECT_THAT(result, Succeeded());
    } else {
      EXPECT_THAT(result,
                  FailedWith("Interrupted Setup metadata changed; inspection required"));
    }
  }
  // An empty file is refused for its size, before it is compared with either value.
  write_file(file, "");
  EXPECT_THAT(installer::check_resumed_metadata(file, before, after),
              FailedWith("Metadata size refused"));
}

// install.json was changed after the journal was written. The resumed run stops before creating
// the root or the launcher, and the journal stays pending.
TEST_F(InstallTest, AMetadataFileChangedByAnotherProgramStopsTheResumedRun) {
  const installer::Pending journal = prepare_first();
  leave_pending(journal);
  write_file(storage() / "install.json", R"({"format":1,"game_root":"/elsewhere"})");
  EXPECT_THAT(run(journal), FailedWith("Interrupted Setup metadata changed; inspection required"));
  EXPECT_TRUE(std::filesystem::exists(storage() / "install-pending.json"));
  EXPECT_FALSE(std::filesystem::exists(new_root()));
  EXPECT_FALSE(std::filesystem::exists(installed()));
}

// write_metadata decodes the Base64 text, checks it as strict JSON of at most 4096 bytes, then
// writes it through "active.install.tmp" and moves that over the file. Worked number: a quote,
// 4094 'x' and a quote make 4096 bytes and pass; with 4095 'x' it is 4097 bytes and is refused.
TEST_F(InstallTest, MetadataIsCheckedThenWrittenThroughItsTemporaryFile) {
  TempDir temp;
  const std::filesystem::path file = temp / "active.json";
  const std::filesystem::path temporary = temp / "active.install.tmp";
  const std::string json = R"({"a":1})";
  struct Case {
    std::string name;
    std::string base64;
    std::optional<std::string> leftover;  // what "active.install.tmp" holds before the call
    std::optional<std::string> existing;  // what "active.json" holds before the call
    std::optional<std::string> refusal;
  };
  const std::vector<Case> cases = {
      {"new file", base64_encode(json), std::nullopt, std::nullopt, std::nullopt},
      {"replaced file", base64_encode(json), std::nullopt, "old", std::nullopt},
      {"leftover temporary file with the same bytes", base64_encode(json), json, "old",
       std::nullopt},
      {"leftover temporary file with other bytes", base64_encode(json), R"({"a":2})", "old",
       "Setup temporary metadata changed"},
      {"empty leftover temporary file", base64_encode(json), "", std::nullopt,
       "Metadata size refused"},
      {"not Base64", "e30", std::nullopt, std::nullopt, "Setup journal refused"},
      {"more than 4096 bytes", base64_encode("\"" + std::string(4095, 'x') + "\""), std::nullopt,
       std::nullopt, "Installer metadata quota refused"},
      {"exactly 4096 bytes", base64_encode("\"" + std::string(4094, 'x') + "\""), std::nullopt,
       std::nullopt, std::nullopt},
      {"empty", "", std::nullopt, std::nullopt, "JSON size/BOM refused"},
      {"byte-order mark", base64_encode("\xEF\xBB\xBF{}"), std::nullopt, std::nullopt,
       "JSON size/BOM refused"},
      {"two values", base64_encode("{} {}"), std::nullopt, std::nullopt,
       "Strict JSON refused: trailing characters at line 1 column 4"},
      {"cut value", base64_encode("{\"a\":"), std::nullopt, std::nullopt,
       "Strict JSON refused: EOF while parsing a value at line 1 column 5"},
      {"trailing white space", base64_encode("{}\n "), std::nullopt, std::nullopt, std::nullopt},
  };
  // Both files are removed first, so each row starts only with the leftover and existing file it
  // names.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file);
    std::filesystem::remove(temporary);
    if (c.leftover) {
      write_file(temporary, *c.leftover);
    }
    if (c.existing) {
      write_file(file, *c.existing);
    }
    const Status result = installer::write_metadata(file, c.base64);
    if (c.refusal) {
      EXPECT_THAT(result, FailedWith(*c.refusal));
      // Nothing was moved over the file.
      EXPECT_EQ(std::filesystem::exists(file), c.existing.has_value());
    } else {
      ASSERT_THAT(result, Succeeded());
      // The written file must hold exactly the decoded bytes. The "trailing white space" row shows
      // the text is not normalised.
      EXPECT_EQ(read_file(file), installer::decode_journal_text(c.base64).value());
      EXPECT_FALSE(std::filesystem::exists(temporary));
      EXPECT_THAT(leftovers(temp.path()), ::testing::IsEmpty());
    }
  }
}

// Each row leaves one artefact beside a pending journal, then resumes. A probe of up to 100 bytes
// or a complete launcher copy is reused, and ".partial" files and a matching temporary file do not
// block the run. A probe that is too large or not a regular file is refused, as is a launcher copy
// that is short or empty.
TEST_F(InstallTest, LeftoversOfAnInterruptedRunAreReusedOrRefused) {
  struct Case {
    std::string name;
    std::function<void(const installer::Pending&)> leave;
    std::optional<std::string> refusal;
  };
  // The probe name this journal's run would use: ".setup-write-" followed by the journal id.
  const auto probe = [&](const installer::Pending& j) {
    return new_root() / (".setup-write-" + j.id);
  };
  // The temporary launcher copy beside the target, named with the journal id.
  const auto copy = [&](const installer::Pending& j) {
    return installed().parent_path() / ("TarnwhistleLauncher.install-" + j.id + ".exe");
  };
  const std::vector<Case> cases = {
      {"probe of 100 bytes", [&](const auto& j) { write_file(probe(j), std::string(100, 'p')); },
       std::nullopt},
      {"empty probe", [&](const auto& j) { write_file(probe(j), ""); }, std::nullopt},
      {"probe of 101 bytes", [&](const auto& j) { write_file(probe(j), std::string(101, 'p')); },
       "Setup probe quota refused"},
      {"folder in place of the probe",
       [&](const auto& j) { std::filesystem::create_directories(probe(j)); },
       "Regular file required"},
      {"complete launcher copy", [&](const auto& j) { write_file(copy(j), kSetupBytes); },
       std::nullopt},
      {"launcher copy cut short",
       [&](const auto& j) { write_file(copy(j), kSetupBytes.substr(0, 7)); },
       "Setup executable temporary copy changed"},
      {"empty launcher copy", [&](const auto& j) { write_file(copy(j), ""); },
       "Launcher executable size refused"},
      {"launcher copy killed while it was filled",
       [&](const auto& j) {
         // A partly filled copy left under the ".partial" name beside the copy's own name.
         write_file(copy(j).string() + ".partial", kSetupBytes.substr(0, 7));
       },
       std::nullopt},
      {"helper copy killed while it was filled",
       [&](const auto&) {
         write_file(bootstrap() / source_hash() / "helper.exe.partial", kSetupBytes.substr(0, 3));
       },
       std::nullopt},
      {"metadata temporary file killed while it was filled",
       [&](const auto&) { write_file(bootstrap() / "active.install.tmp.partial", "{\"fo"); },
       std::nullopt},
      {"bootstrap script killed while it was filled",
       [&](const auto&) { write_file(bootstrap() / "Start-Tarnwhistle.sh.partial", "#!/bin"); },
       std::nullopt},
      {"pointer already written, its temporary file gone",
       [&](const auto&) { write_file(bootstrap() / "active.json", pointer_bytes()); },
       std::nullopt},
      {"temporary file of the state with its new bytes",
       [&](const auto&) { write_file(bootstrap() / "launcher-state.install.tmp", kInitialState); },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous row's installation and root, so each row resumes from only its own
    // journal and artefact.
    std::filesystem::remove_all(local());
    std::filesystem::remove_all(new_root());
    std::filesystem::create_directories(local());
    const installer::Pending journal = prepare_first();
    leave_pending(journal);
    c.leave(journal);
    const Status result = run(journal);
    // When a row is refused, the journal must stay, and startup must report the interruption so
    // the same Setup can be rerun.
    if (c.refusal) {
      EXPECT_THAT(result, FailedWith(*c.refusal));
      EXPECT_TRUE(std::filesystem::exists(storage() / "install-pending.json"));
      EXPECT_THAT(install_config::check_startup(),
                  FailedWith("Installation interrupted; rerun the same Setup to recover"));
    } else {
      ASSERT_THAT(result, Succeeded());
      expect_installed();
    }
  }
}

// Each row is refused while the journal is still unwritten: install-pending.json must not exist
// afterwards, so these checks run before the journal is stored.
TEST_F(InstallTest, TheJournalsStateAndSourceAreCheckedBeforeTheFirstWrite) {
  struct Case {
    std::string name;
    std::function<void(installer::Pending&)> change;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"state of another version",
       [](auto& j) {
         j.state = base64_encode(
             R"({"format":1,"sequence":4,"manifest_sha256":null,"version":"2.0.0","accepted":null})");
       },
       "Setup only reinstalls this T6 version; foreign upgrade/downgrade refused"},
      {"initial state with a manifest digest",
       [](auto& j) {
         j.state = base64_encode(R"({"format":1,"sequence":4,"manifest_sha256":")" +
                                 std::string(64, 'a') + R"(","version":"2.1.0","accepted":null})");
       },
       "Initial T6 state authentication reference refused"},
      {"accepted state that is not on disk",
       [](auto& j) {
         j.state = base64_encode(R"({"format":1,"sequence":4,"manifest_sha256":")" +
                                 std::string(64, 'a') + R"(","version":"2.1.0","accepted":")" +
                                 std::string(32, 'b') + R"("})");
       },
       "Accepted T6 state must remain unchanged"},
      {"state that is not Base64", [](auto& j) { j.state = "e30"; }, "Setup journal refused"},
      {"state that is not a state record", [](auto& j) { j.state = base64_encode("{}"); },
       "Strict JSON refused: missing field `format` at line 1 column 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    installer::Pending journal = prepare_first();
    c.change(journal);
    EXPECT_THAT(run(journal), FailedWith(c.refusal));
    EXPECT_FALSE(std::filesystem::exists(storage() / "install-pending.json"));
  }

  // A launcher that appeared at the target since the journal was prepared.
  installer::Pending journal = prepare_first();
  // A file appears at the target after the journal was prepared; the run refuses because the
  // target changed.
  write_file(installed(), "another launcher");
  EXPECT_THAT(run(journal), FailedWith("T6 target changed during Setup"));
  EXPECT_FALSE(std::filesystem::exists(storage() / "install-pending.json"));
}

// The Setup executable changed after the journal was prepared. The run is refused with the journal
// already stored and no launcher installed.
TEST_F(InstallTest, AnotherExecutableThanTheJournalsStopsAtItsHelperBundle) {
  const installer::Pending journal = prepare_first();
  write_file(setup_exe(), "another Setup");
  EXPECT_THAT(run(journal), FailedWith("Setup source changed"));
  EXPECT_TRUE(std::filesystem::exists(storage() / "install-pending.json"));
  EXPECT_FALSE(std::filesystem::exists(installed()));
}

// A root that cannot be made fails the run before it has changed anything but its journal: a
// fresh journal is taken back and the failure keeps its own text; a resumed one stays pending,
// since the run that wrote it may have got further.
TEST_F(InstallTest, AGameRootThatCannotBeMadeTakesBackOnlyAFreshJournal) {
  // Putting a file where the root's parent folder should be makes creating the root fail with a
  // not-a-directory error.
  write_file(new_root().parent_path(), "a file where the parent folder should be");
  const std::string refusal = "Filesystem refused: Not a directory (os error 20)";
  struct Case {
    std::string_view name;
    bool resumed;
  };
  for (const Case& c : {Case{"fresh journal", false}, Case{"resumed journal", true}}) {
    SCOPED_TRACE(c.name);
    const installer::Pending journal = prepare_first();
    if (c.resumed) {
      leave_pending(journal);
    }
    EXPECT_THAT(run(journal), FailedWith(refusal));
    // Only the resumed case keeps its journal; the fresh journal is removed on failure.
    EXPECT_EQ(std::filesystem::exists(storage() / "install-pending.json"), c.resumed);
    EXPECT_THAT(leftovers(local()), ::testing::IsEmpty());
  }
  // The resumed case ran last and left its journal pending, so startup reports the interruption.
  EXPECT_THAT(install_config::check_startup(),
              FailedWith("Installation interrupted; rerun the same Setup to recover"));
}

// client.lock in the new root is held before the run, so the run is refused with a filesystem
// error and installs no launcher.
TEST_F(InstallTest, ANewGameRootHeldByAGameOperationIsRefused) {
  std::filesystem::create_directories(new_root());
  auto held = safe_fs::open_lock_file(new_root() / "client.lock");
  ASSERT_THAT(held, Succeeded());
  EXPECT_THAT(run(prepare_first()), FailedStartingWith("Filesystem refused: "));
  EXPECT_FALSE(std::filesystem::exists(installed()));
  // Releases the lock so the next install can complete the journal the refused run left.
  held->close();
  // Once released, the same Setup completes the journal it left.
  ASSERT_THAT(install(new_root(), default_root()), Succeeded());
  expect_installed();
}

// A transaction.json in the bootstrap folder makes ensure_launcher_idle refuse; without it the
// same context passes.
TEST_F(InstallTest, SetupWaitsForNoPendingUpdateOrRunningLauncher) {
  EXPECT_THAT(installer::ensure_launcher_idle(context(default_root())), Succeeded());
  write_file(bootstrap() / "transaction.json", "{}");
  EXPECT_THAT(installer::ensure_launcher_idle(context(default_root())),
              FailedWith("Launcher transaction requires recovery before Setup"));
}

}  // namespace
}  // namespace tarnwhistle::testing
