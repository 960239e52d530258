// The helper frame: the three locks, the game client gate, the helper's own bundle and the
// report it builds and writes, and the report's own rules (stage writes, the message cut).
#include "update/helper_run.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "launch/session_file.h"
#include "launch/session_rules.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "records/parse_json_record.h"
#include "safe_fs/safe_fs.h"
#include "platform/os_error.h"
#include "support/other_user_hold.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "support/test_child/test_child.h"
#include "update/executable_hash.h"
#include "update/helper_bundle.h"
#include "update/helper_report.h"
#include "update/private_entry.h"
#include "update/session.h"
#include "helper_fixture.h"

namespace tarnwhistle::update_core {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedStartingWith;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::read_file;
using ::tarnwhistle::testing::Succeeded;

// The active client id, used both in the client session and to locate the client executable.
constexpr std::string_view kActive = "fedcba9876543210fedcba9876543210";

update::Report read_report_at(const fs::path& path) {
  return cant_fail(release::parse_json_record<update::Report>(read_file(path)));
}

// The cut counts characters, not bytes: 600 two-byte é become 512 characters, 1024 bytes; 511 x
// plus a three-byte character is 512 characters, kept whole, with tail dropped.
TEST(ReportMessageTest, KeepsTheFirst512CharactersWithoutSplittingOne) {
  const std::string ascii(600, 'x');
  EXPECT_EQ(report_message(ascii), std::string(512, 'x'));
  std::string accented;
  for (int i = 0; i < 600; ++i) accented += "\xc3\xa9";  // é
  EXPECT_EQ(report_message(accented), accented.substr(0, 1024));
  const std::string mixed = std::string(511, 'x') + "\xe2\x80\x99" + "tail";
  EXPECT_EQ(report_message(mixed), std::string(511, 'x') + "\xe2\x80\x99");
  EXPECT_EQ(report_message("short"), "short");
}

// Moving to a stage zeroes the download figures, 10 and 20 here becoming 0, and writes the whole
// report, which must read back equal.
TEST(SetReportStageTest, WritesTheWholeReportWithTheDownloadFiguresCleared) {
  const testing::TempDir temp;
  update::Report report;
  report.operation = "apply";
  report.stage = "archive";
  report.downloaded = 10;
  report.total = 20;
  ASSERT_THAT(set_report_stage(report, temp / "report.json", "prepared"), Succeeded());
  EXPECT_EQ(report.stage, "prepared");
  EXPECT_EQ(report.downloaded, 0u);
  EXPECT_EQ(report.total, 0u);
  EXPECT_EQ(read_report_at(temp / "report.json"), report);
  // A report path whose folder is missing is not created but refused by the filesystem.
  EXPECT_THAT(set_report_stage(report, temp / "missing/report.json", "replacing"),
              FailedStartingWith("Filesystem refused: "));
}

class HelperRunTest : public testing::HelperTest {
 protected:
  // The helper's own executable (this test program) as a bundle of the installation.
  void install_own_bundle() {
    // The running test program's own executable is hashed and installed as a bundle, which the
    // runs below need before they pass the bundle check.
    const std::string self = cant_fail(platform::current_executable_path());
    ASSERT_THAT(install_helper_bundle(context_, self), Succeeded());
  }

  Result<update::Report> run_recover() {
    // recover takes no request and writes to the recover report path.
    return run_helper(context_, "recover", std::nullopt, recover_report_path(context_), limits_);
  }

  // A client session of `phase` for the process `pid` started at `start`.
  void write_client_session(std::string_view phase, std::uint32_t pid, std::string start) {
    launch::Session session;
    session.protocol = launch::kProtocol;
    session.phase = std::string(phase);
    session.challenge = "0123456789abcdef0123456789abcdef";
    session.active = std::string(kActive);
    session.exe = client_exe().string();
    session.pid = pid;
    session.start_time = std::move(start);
    session.release_id = "release-5";
    session.build_id = "build-5";
    session.compatibility_id = "compat-1";
    // The game root is created first, since the session is written into it.
    fs::create_directories(context_.game_root);
    ASSERT_THAT(launch::write_session(context_.game_root, session, launch::SessionWrite::kFirst),
                Succeeded());
  }

  [[nodiscard]] fs::path client_exe() const {
    return launch::client_executable_path(context_.game_root, kActive);
  }
};

// Each iteration holds one lock through held; it is released when held goes out of scope, so the
// next iteration tests only its own lock.
TEST_F(HelperRunTest, EachHeldLockRefusesTheRunBeforeAnyReport) {
  for (const fs::path& lock : {update_lock_path(context_), context_.game_root / "operation.lock",
                               context_.game_root / "client.lock"}) {
    SCOPED_TRACE(lock);
    fs::create_directories(lock.parent_path());
    const platform::File held = cant_fail(safe_fs::open_lock_file(lock));
    EXPECT_THAT(run_recover(), FailedStartingWith("Filesystem refused: "));
    // The refusal comes before a report is written.
    EXPECT_FALSE(fs::exists(recover_report_path(context_)));
  }
}

// A lock file that another user owns is refused, held or not, before any report: in the
// bootstrap folder as every entry of another user there is, in the game root with the lock
// layer's own text.
TEST_F(HelperRunTest, ALockFileOfAnotherUserRefusesTheRunBeforeAnyReport) {
  // Giving a file to nobody with chown needs root.
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can give a file away";
  }
  install_own_bundle();
  // Lock files in the game root are refused with the platform's not-private text wrapped as a
  // filesystem refusal.
  const std::string in_game_root =
      wrap_text("Filesystem refused: {}", platform::kNotPrivateText);
  const std::vector<std::pair<fs::path, std::string>> locks = {
      {update_lock_path(context_), std::string(kBootstrapEntryShared)},
      {context_.game_root / "operation.lock", in_game_root},
      {context_.game_root / "client.lock", in_game_root},
  };
  for (const auto& [lock, refusal] : locks) {
    SCOPED_TRACE(lock);
    fs::create_directories(lock.parent_path());
    // The folders on the way are opened so the other user's process can reach the lock file.
    testing::let_others_through(files_.temp().path(), lock.parent_path());
    testing::write_file(lock, "");
    ASSERT_EQ(::chown(lock.c_str(), testing::kNobody, testing::kNobody), 0);
    {
      // First the other user holds the lock, then it is released; the refusal must be the same
      // both times, since ownership alone decides it.
      testing::OtherUserHold nobody(lock);
      ASSERT_EQ(nobody.take(), "held");
      EXPECT_THAT(run_recover(), FailedWith(refusal));
    }
    EXPECT_THAT(run_recover(), FailedWith(refusal));
    EXPECT_FALSE(fs::exists(recover_report_path(context_)));
    // Removing the lock leaves the next iteration one foreign lock; with all removed the final run
    // succeeds, so the refusals came from ownership.
    fs::remove(lock);
  }
  EXPECT_THAT(run_recover(), Succeeded());
}

TEST_F(HelperRunTest, GameClientStartingOrRunningKeepsTheHelperOut) {
  install_own_bundle();
  // An intent session with pid 0 and no start time names no process, so the run stops for
  // examination rather than going on.
  write_client_session("intent", 0, std::string(launch::kNoStartTime));
  EXPECT_THAT(run_recover(), FailedWith("Client session intent requires examination"));

  // The intent session is removed before a started session of a live client is written.
  fs::remove(context_.game_root / "client-session.json");
  testing::RunningLauncher client(testing::install_test_child(client_exe()),
                                  files_.temp() / "client-go");
  write_client_session("started", client.pid(), client.start());
  EXPECT_THAT(run_recover(), FailedWith("Game is already running"));
  EXPECT_FALSE(fs::exists(recover_report_path(context_)));

  // A client that has exited lets the run go on to its operation.
  client.finish();
  EXPECT_THAT(run_recover(), Succeeded());
}

TEST_F(HelperRunTest, HelperOutsideAnIntactBundleIsRefused) {
  // Without an installed bundle the run is refused by the filesystem.
  EXPECT_THAT(run_recover(), FailedStartingWith("Filesystem refused: "));
  const std::string self = cant_fail(platform::current_executable_path());
  // A damaged file at the bundle folder named by this program's own digest does not hash to that
  // name, so the run is still refused.
  const fs::path copy = context_.bootstrap / cant_fail(sha256_file(self)) / "helper.exe";
  testing::write_file(copy, "damaged helper");
  EXPECT_FALSE(run_recover().has_value());
}

TEST_F(HelperRunTest, FailedOperationIsReportedWithTheStageReachedAndWritten) {
  install_own_bundle();
  // The run itself succeeds and returns a report whose ok is false, because the test child at the
  // target fails the active launcher hash check.
  const Result<update::Report> report = run_recover();
  ASSERT_THAT(report, Succeeded());
  update::Report expected;
  expected.ok = false;
  expected.operation = "recover";
  // The stage stays at locking, the last stage reached, while version 2.1.0 and sequence 4 are
  // this build's own.
  expected.stage = "locking";
  expected.message = "Active launcher hash refused; preserved";
  expected.version = "2.1.0";
  expected.sequence = 4;
  expected.target = target_.string();
  expected.helper_pid = platform::current_process_id();
  EXPECT_EQ(*report, expected);
  // The report written to disk must equal the one returned.
  EXPECT_EQ(read_report_at(recover_report_path(context_)), expected);
}

TEST_F(HelperRunTest, CheckReportsTheRequestTokenAndItsOutcome) {
  install_own_bundle();
  // A running parent, a published candidate and the request folder are all set up before check
  // runs.
  start_parent();
  publish(kCandidate);
  fs::create_directories(request_dir(context_, kToken));
  const Result<update::Report> report =
      run_helper(context_, "check", request("check"), report_path(), limits_);
  ASSERT_THAT(report, Succeeded());
  EXPECT_TRUE(report->ok);
  EXPECT_EQ(report->stage, "available");
  EXPECT_EQ(report->message, "Launcher update available");
  EXPECT_EQ(report->token, kToken);
  // check selects nothing; it only reports that an update is available.
  EXPECT_EQ(report->selected, std::nullopt);
  EXPECT_EQ(read_report_at(report_path()), *report);
}

// An installation that an earlier build made, with its bootstrap folder at 0755 and its three
// lock files at 0644, goes on updating: the folder is narrowed to 0700 and each lock file to
// 0600 before it is held.
TEST_F(HelperRunTest, AnEarlierBuildsOpenFolderAndLockFilesGoOnUpdating) {
  install_own_bundle();
  start_parent();
  publish(kCandidate);
  // The bootstrap folder is widened to 0755 and each lock file to 0644 before the run.
  fs::permissions(context_.bootstrap, fs::perms(0755));
  const std::vector<fs::path> locks = {update_lock_path(context_),
                                       context_.game_root / "operation.lock",
                                       context_.game_root / "client.lock"};
  for (const fs::path& lock : locks) {
    testing::write_file(lock, "");
    fs::permissions(lock, fs::perms(0644));
  }
  fs::create_directories(request_dir(context_, kToken));
  const Result<update::Report> report =
      run_helper(context_, "check", request("check"), report_path(), limits_);
  ASSERT_THAT(report, Succeeded());
  EXPECT_EQ(report->stage, "available");
  // After the run the folder is 0700 and every lock file 0600.
  EXPECT_EQ(fs::status(context_.bootstrap).permissions(), fs::perms(0700));
  for (const fs::path& lock : locks) {
    EXPECT_EQ(fs::status(lock).permissions(), fs::perms(0600)) << lock;
  }
}

}  // namespace
}  // namespace tarnwhistle::update_core
