// Recovery, row by row of its outcome table: what it finds on disk, what it does, and what it
// reports. The old and the new launcher are the relaunch stand-in (the new one with bytes
// appended, so its digest differs); a relaunch with a transaction is acknowledged by the stand-in
// as its plan file says, in real time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "records/encode_json.h"
#include "records/parse_json_record.h"
#include "release/check.h"
#include "support/open_entry.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "support/test_child/test_child.h"
#include "update/helper_report.h"
#include "update/private_entry.h"
#include "update/replace_launcher.h"
#include "update/session.h"
#include "update_core/write_json_atomic.h"
#include "update_windows/process_identity.h"
#include "update_windows/process_start.h"
#include "update_windows/process_wait.h"
#include "helper_fixture.h"
#include "update_fixture.h"

namespace tarnwhistle::update_core {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedStartingWith;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::read_file;
using ::tarnwhistle::testing::Succeeded;
using ::tarnwhistle::testing::write_file;

// Bytes of the relaunch program whose path the build defines; both launcher builds are made from
// them.
const fs::path kRelaunched = TW_RELAUNCHED;
// Upper bound for waits on processes that have been told to exit or killed, so a hang fails the
// test instead of blocking it.
constexpr std::chrono::seconds kHappensAnyway{60};

// Parses a record file into R; cant_fail expects the parse to succeed.
template <class R>
R read_record(const fs::path& path) {
  return cant_fail(release::parse_json_record<R>(read_file(path)));
}

class RecoveryTest : public testing::HelperTest {
 protected:
  // Builds the state before an update. The target and the active bundle hold the old build, and
  // active.json points at that bundle. The new bundle, the signed publication and the candidate
  // are staged for the new build.
  RecoveryTest() {
    old_ = read_file(kRelaunched);
    // Appending text makes the new build's digest differ while it still runs as the same relaunch
    // program.
    new_ = old_ + "\nbuild 2.2.0";
    write_file(target_, old_);
    installed_ = old_;
    // The installed launcher is the active bundle's build.
    active_ = files_.install_bundle(old_);
    write_pointer(active_);
    new_bundle_ = files_.install_bundle(new_);

    manifest_ = testing::sample_publication(new_);
    const testing::SignedPublication publication =
        testing::sign_publication(testing::shared_key(), manifest_);
    write_file(transaction_folder() / "launcher.json", publication.publication);
    write_file(transaction_folder() / "launcher.sig", publication.signature);
    write_file(transaction_folder() / "candidate.exe", new_);

    // The prepared transaction records the old build's digest as the target's before-value. Its
    // parent is a process that has already exited, so the wait for the parent ends at once.
    transaction_ = files_.prepared();
    transaction_.target = target_.string();
    transaction_.before = release::sha256_hex(old_);
    transaction_.token = std::string(kToken);
    const update_windows::LauncherProcess gone = exited_process();
    transaction_.parent_pid = gone.pid;
    transaction_.parent_start = gone.start;
  }

  // Kills every launcher the test started, and any launcher the session record names, so that no
  // launcher process outlives its test.
  ~RecoveryTest() override {
    for (const auto& [pid, start] : started_) {
      end_process(pid, start);
    }
    const fs::path session = session_path(context_);
    if (fs::exists(session)) {
      const auto record = read_record<update::Session>(session);
      if (record.pid && record.start) {
        end_process(*record.pid, *record.start);
      }
    }
  }

  // Resolves the image through /proc and opens the process by pid, start time and image together,
  // so a reused pid belonging to another process is not killed. A missing /proc entry means the
  // process is already gone.
  static void end_process(std::uint32_t pid, const std::string& start) {
    std::error_code gone;
    const fs::path image = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", gone);
    if (gone) {
      return;
    }
    auto process = update_windows::open_process_by_identity(pid, start, image);
    // The open gives a result holding an optional process; only a successful open that found the
    // process leads to the kill and the wait.
    if (process && process->has_value()) {
      ::kill(static_cast<pid_t>(pid), SIGKILL);
      (void)update_windows::wait_process_exit((*process)->handle, kHappensAnyway);
    }
  }

  // Writes active.json naming the bundle and the target path, the pointer record that recovery
  // compares the target against.
  void write_pointer(const std::string& bundle) const {
    cant_fail(write_json_atomic(files_.bootstrap() / "active.json",
                                update::Pointer{1, bundle, target_.string()}));
  }

  // The identity of a launcher process that has exited.
  // Each has its own folder, so its go file is not there before it runs.
  update_windows::LauncherProcess exited_process() {
    const fs::path folder = files_.temp() / ("gone-" + std::to_string(++exited_));
    const fs::path child = testing::install_test_child(folder / "Gone.exe");
    auto process = cant_fail(update_windows::spawn_launcher_process(
        child, {"--wait-file=" + (folder / "go").string()}, 0));
    // Writing the go file lets the child exit. The handle is closed after the wait, so the
    // returned identity names a process that is gone.
    write_file(folder / "go", "");
    EXPECT_THAT(update_windows::wait_process_exit(process.handle, kHappensAnyway), Succeeded());
    process.handle.close();
    return process;
  }

  // A launcher started from the target that stays until the test ends.
  update_windows::LauncherProcess start_target() {
    // Started without a wait file; its pid and start time are kept so that the destructor can end
    // it.
    auto process = cant_fail(update_windows::spawn_launcher_process(target_, {}, 0));
    started_.emplace_back(process.pid, process.start);
    return process;
  }

  // Registers the process in the session record as the running launcher of the target, with no
  // start intent and no token.
  void register_launcher(const update_windows::LauncherProcess& process) const {
    cant_fail(write_json_atomic(session_path(context_),
                                update::Session{1, process.pid, process.start, target_.string(),
                                                false, std::nullopt}));
  }

  // The relaunched stand-in acknowledges this update correctly, or with `changes`.
  void plan_ack(const std::vector<std::string>& changes = {}) const {
    // The plan lists the bootstrap folder, version, digest and bundle that the relaunched program
    // reports. Change lines are appended after them, and the file lies beside the target.
    std::string text = "bootstrap " + files_.bootstrap().string() + "\nversion " +
                       manifest_.version + "\nsha256 " + manifest_.sha256 + "\nbundle " +
                       new_bundle_ + "\n";
    for (const std::string& line : changes) text += line + "\n";
    write_file(target_.parent_path() / "relaunch-plan.txt", text);
  }

  // The transaction as a relaunch leaves it, its start recorded. The new launcher goes into the
  // target beforehand: a file that a process runs from cannot be written.
  void record_launch(const update_windows::LauncherProcess& launched) {
    // Sets the "state-written" stage, the launch intent and the launched process's pid and start
    // time together, as a relaunch leaves them.
    transaction_.stage = "state-written";
    transaction_.launch_intent = true;
    transaction_.launch_pid = launched.pid;
    transaction_.launch_start = launched.start;
  }

  void write_transaction() const { files_.write_transaction(transaction_); }
  // The acknowledgement path for kToken; the ".previous.json" suffix names the copy that a
  // recovery sets aside.
  [[nodiscard]] fs::path ack_file(std::string_view suffix = ".json") const {
    return files_.bootstrap() / ("ack-" + std::string(kToken) + std::string(suffix));
  }

  // The running launcher that the session names now.
  [[nodiscard]] bool registered_runs() const {
    return cant_fail(registered_launcher_active(context_, 0));
  }

  // Checks that recovery left the transaction record byte for byte and wrote neither a completion
  // record nor an abandonment record.
  void expect_preserved(std::string_view transaction_text) const {
    EXPECT_EQ(read_file(files_.bootstrap() / "transaction.json"), transaction_text);
    EXPECT_FALSE(exists("complete.json"));
    EXPECT_FALSE(exists("abandoned.json"));
  }

  // The outcome of a completed update: bundle B is selected, and the target holds the new build.
  // Also, active.json names the new bundle, complete.json records it, and launcher-state.json has
  // accepted the token.
  void expect_completed() const {
    EXPECT_EQ(report_.stage, "complete");
    EXPECT_EQ(report_.selected, "B");
    EXPECT_EQ(report_.version, "2.2.0");
    EXPECT_EQ(report_.token, kToken);
    EXPECT_FALSE(exists("transaction.json"));
    EXPECT_EQ(read_file(target_), new_);
    EXPECT_EQ(read_record<update::Pointer>(files_.bootstrap() / "active.json"),
              (update::Pointer{1, new_bundle_, target_.string()}));
    const auto complete = read_record<update::Transaction>(files_.bootstrap() / "complete.json");
    EXPECT_EQ(complete.stage, "complete");
    EXPECT_EQ(complete.new_bundle, new_bundle_);
    EXPECT_EQ(read_record<update::State>(files_.bootstrap() / "launcher-state.json").accepted,
              std::string(kToken));
  }

  std::string old_;
  std::string new_;
  std::string active_;
  std::string new_bundle_;
  update::Manifest manifest_;
  update::Transaction transaction_;
  std::vector<std::pair<std::uint32_t, std::string>> started_;
  int exited_ = 0;
};

TEST_F(RecoveryTest, WithoutTransactionStartsTheActiveLauncherOnceAndOnlyOnce) {
  // Without a transaction, the active bundle's launcher is started and registered in the session;
  // the empty token shows that no update was involved.
  ASSERT_THAT(recover(), Succeeded());
  EXPECT_EQ(report_.stage, "ready");
  EXPECT_EQ(report_.selected, "A");
  EXPECT_EQ(report_.token, "");
  EXPECT_TRUE(registered_runs());

  // The launcher it started runs: a second recovery must wait.
  update::Report second;
  // A fresh report keeps the second run's outcome apart from the first's. The launcher registered
  // by the first run still runs, so recovery defers.
  report_ = second;
  EXPECT_THAT(recover(), FailedWith("Launcher already active; recovery deferred"));
}

TEST_F(RecoveryTest, WithoutTransactionRefusesATargetThatIsNotTheActiveBundle) {
  // The pointer now names the new bundle while the target still holds the old build, so the
  // digests differ: recovery refuses, registers nothing and leaves the target alone.
  write_pointer(new_bundle_);
  EXPECT_THAT(recover(), FailedWith("Active launcher hash refused; preserved"));
  EXPECT_FALSE(exists("launcher-session.json"));
  EXPECT_EQ(read_file(target_), old_);
}

TEST_F(RecoveryTest, RefusalsBeforeTheReplacementChangeNothing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string text;
    bool prefix = false;
  };
  // Each row changes one thing that recovery checks before it replaces the target. After the run,
  // the kept transaction, the report's token and the absent session show that nothing moved.
  const Case cases[] = {
      {"transaction of another bundle",
       [this] { transaction_.owner_bundle = new_bundle_; },
       "Launcher transaction belongs to another helper"},
      {"candidate changed",
       [this] { write_file(transaction_folder() / "candidate.exe", old_); },
       "Recovery candidate hash refused"},
      {"candidate missing",
       [this] { fs::remove(transaction_folder() / "candidate.exe"); },
       "Filesystem refused: ", true},
      {"launch intent without its identity, and no start intent of it in the session",
       [this] {
         // A launch intent with no recorded identity and no session record leaves no way to tell
         // whether a launcher started, so recovery stops for diagnosis.
         write_file(target_, new_);
         transaction_.stage = "state-written";
         transaction_.launch_intent = true;
       },
       "Incomplete launcher relaunch intent; support diagnosis required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The candidate and the transaction are saved here and restored at the end of the row, so
    // every row starts from the fixture's files.
    const std::string candidate = read_file(transaction_folder() / "candidate.exe");
    const update::Transaction kept = transaction_;
    c.arrange();
    write_transaction();
    // Captured after the row's change, so the comparison checks the record that recovery found
    // rather than the fixture's.
    const std::string written = read_file(files_.bootstrap() / "transaction.json");
    report_ = update::Report{};
    const Status recovered = recover();
    // The missing-candidate message ends with the system's error text, so only its beginning is
    // compared.
    if (c.prefix) {
      EXPECT_THAT(recovered, FailedStartingWith(c.text));
    } else {
      EXPECT_THAT(recovered, FailedWith(c.text));
    }
    expect_preserved(written);
    EXPECT_EQ(report_.token, kToken);
    EXPECT_FALSE(exists("launcher-session.json"));
    // Back to the fixture's files for the next row.
    transaction_ = kept;
    write_file(target_, old_);
    write_file(transaction_folder() / "candidate.exe", candidate);
  }
}

TEST_F(RecoveryTest, UntouchedPreparedTransactionIsAbandonedAndTheOldLauncherStarted) {
  // A prepared transaction with the old build still in the target is abandoned. Its record moves
  // to abandoned.json unchanged, the candidate stays in place, and the old launcher A is started.
  write_transaction();
  ASSERT_THAT(recover(), Succeeded());
  EXPECT_EQ(report_.stage, "recovered");
  EXPECT_EQ(report_.selected, "A");
  EXPECT_EQ(report_.token, kToken);
  EXPECT_FALSE(exists("transaction.json"));
  EXPECT_EQ(read_record<update::Transaction>(files_.bootstrap() / "abandoned.json"), transaction_);
  EXPECT_EQ(read_file(transaction_folder() / "candidate.exe"), new_);
  EXPECT_EQ(read_file(target_), old_);
  EXPECT_TRUE(registered_runs());
}

TEST_F(RecoveryTest, PreparedTransactionWhoseTargetHoldsTheCandidateIsCompleted) {
  // The target already holds the candidate, so recovery completes the update instead of abandoning
  // it; plan_ack lets the relaunched program acknowledge it.
  write_file(target_, new_);
  write_transaction();
  plan_ack();
  ASSERT_THAT(recover(), Succeeded());
  expect_completed();
  EXPECT_FALSE(exists("abandoned.json"));
  EXPECT_TRUE(registered_runs());
}

TEST_F(RecoveryTest, PreparedTransactionWithTheTargetMissingIsCompleted) {
  // A missing target is completed too, ending with the new build in the target.
  fs::remove(target_);
  write_transaction();
  plan_ack();
  ASSERT_THAT(recover(), Succeeded());
  expect_completed();
}

TEST_F(RecoveryTest, LaunchedLauncherStillRunningDefersRecovery) {
  write_file(target_, new_);
  // The recorded launched process still runs, so recovery defers at stage "replacing" and keeps
  // the transaction as written.
  record_launch(start_target());
  write_transaction();
  const std::string written = read_file(files_.bootstrap() / "transaction.json");
  EXPECT_THAT(recover(), FailedWith("Updated launcher still active; recovery deferred"));
  expect_preserved(written);
  EXPECT_EQ(report_.stage, "replacing");
}

// A relaunch that died between its intents and the identity it records before the launcher
// runs anything started nothing: the intents are cleared and the launcher is started. Had the
// session named a launcher under this token instead, an identity the transaction does not know
// was recorded somewhere, and that is left for diagnosis.
TEST_F(RecoveryTest, LaunchIntentThatStartedNothingIsClearedAndTheLauncherStarted) {
  write_file(target_, new_);
  transaction_.stage = "state-written";
  transaction_.launch_intent = true;
  write_transaction();
  // The session holds only a start intent under kToken, with no pid or start time.
  const update::Session intent{1, std::nullopt, std::nullopt, target_.string(), true,
                               std::string(kToken)};
  cant_fail(write_json_atomic(session_path(context_), intent));
  plan_ack();
  ASSERT_THAT(recover(), Succeeded());
  expect_completed();
  EXPECT_TRUE(registered_runs());
}

TEST_F(RecoveryTest, LaunchIntentBesideALauncherRegisteredUnderItsTokenIsPreserved) {
  write_file(target_, new_);
  transaction_.stage = "state-written";
  transaction_.launch_intent = true;
  write_transaction();
  const std::string written = read_file(files_.bootstrap() / "transaction.json");
  const update_windows::LauncherProcess gone = exited_process();
  // The session records a finished process under kToken instead of an intent, and the transaction
  // has no identity to match it against.
  cant_fail(write_json_atomic(session_path(context_),
                              update::Session{1, gone.pid, gone.start, target_.string(), false,
                                              std::string(kToken)}));
  EXPECT_THAT(recover(),
              FailedWith("Incomplete launcher relaunch intent; support diagnosis required"));
  expect_preserved(written);
}

// Every test here starts after a relaunch that died: the target holds the new build, and the
// transaction records an exited process as the launched one.
class InterruptedRelaunchTest : public RecoveryTest {
 protected:
  InterruptedRelaunchTest() {
    write_file(target_, new_);
    launched_ = exited_process();
    record_launch(launched_);
  }

  // The acknowledgement the launched process would have written: kToken, the publication's version
  // and digest, its pid and start time, and the new bundle.
  [[nodiscard]] update::Ack previous_ack() const {
    return update::Ack{1, std::string(kToken), manifest_.version, manifest_.sha256, launched_.pid,
                       launched_.start, new_bundle_};
  }

  update_windows::LauncherProcess launched_;
};

TEST_F(InterruptedRelaunchTest, WithoutAcknowledgementRelaunchesAndCompletes) {
  write_transaction();
  // With no acknowledgement present, recovery relaunches and completes once the relaunched program
  // acknowledges, leaving nothing to set aside.
  plan_ack();
  ASSERT_THAT(recover(), Succeeded());
  expect_completed();
  EXPECT_FALSE(fs::exists(ack_file(".previous.json")));
}

TEST_F(InterruptedRelaunchTest, MatchingAcknowledgementIsSetAsideAndANewOneAwaited) {
  write_transaction();
  const update::Ack previous = previous_ack();
  // An acknowledgement from the dead launched process already exists. It matches the recorded
  // identity, so it is moved to ".previous.json" rather than taken as the new relaunch's.
  cant_fail(write_json_atomic(ack_file(), previous));
  plan_ack();
  ASSERT_THAT(recover(), Succeeded());
  expect_completed();
  EXPECT_EQ(read_record<update::Ack>(ack_file(".previous.json")), previous);
  // The acknowledgement of the new relaunch is another process's.
  const auto fresh = read_record<update::Ack>(ack_file());
  EXPECT_NE(fresh.pid, previous.pid);
}

TEST_F(InterruptedRelaunchTest, AcknowledgementOfAnotherProcessIsAmbiguous) {
  write_transaction();
  update::Ack other = previous_ack();
  // Changing only the pid makes the acknowledgement name a process the transaction never launched.
  // Recovery cannot tell whose it is, so it keeps every file, including the acknowledgement.
  other.pid += 1;
  const std::string ack_text = *records::encode_json(other);
  write_file(ack_file(), ack_text);
  const std::string written = read_file(files_.bootstrap() / "transaction.json");
  EXPECT_THAT(recover(), FailedWith("Previous launcher acknowledgement ambiguous; preserved"));
  expect_preserved(written);
  EXPECT_EQ(read_file(ack_file()), ack_text);
  EXPECT_FALSE(fs::exists(ack_file(".previous.json")));
}

TEST_F(RecoveryTest, AcknowledgedTransactionCompletesWithoutASecondLauncher) {
  write_file(target_, new_);
  const update_windows::LauncherProcess running = start_target();
  register_launcher(running);
  // Already acknowledged with the new bundle and a registered, running launcher, the update
  // completes. The session still names that process, showing that no second launcher was started.
  transaction_.stage = "acknowledged";
  transaction_.new_bundle = new_bundle_;
  write_transaction();
  ASSERT_THAT(recover(), Succeeded());
  expect_completed();
  const auto session = read_record<update::Session>(session_path(context_));
  EXPECT_EQ(session.pid, running.pid);
}

// What recovery reads of a transaction besides its record: the transaction folder with the
// publication and the candidate, and the acknowledgement that a relaunched launcher left before
// it died (a file, or a folder in its place).
enum class TransactionEntry {
  kFolder,
  kCandidate,
  kPublication,
  kSignature,
  kEarlierAck,
  kEarlierAckFolder
};

struct SharedEntryRow {
  TransactionEntry entry;
  testing::Opening how;
};

std::string row_name(const SharedEntryRow& row) {
  // Both arrays are indexed by enumerator value, so their order must follow the declaration order
  // of TransactionEntry and of testing::Opening.
  static constexpr const char* kEntries[] = {"transaction_folder", "candidate",
                                             "launcher_json",      "launcher_sig",
                                             "earlier_ack",        "earlier_ack_folder"};
  static constexpr const char* kHows[] = {"group_writable", "other_writable", "owned_by_nobody"};
  return std::string(kEntries[static_cast<int>(row.entry)]) + "_" +
         kHows[static_cast<int>(row.how)];
}

// Lets googletest print a row under the same name used for its instantiated test.
void PrintTo(const SharedEntryRow& row, std::ostream* out) { *out << row_name(row); }

std::vector<SharedEntryRow> shared_entry_rows() {
  std::vector<SharedEntryRow> rows;
  // Every transaction entry is paired with every opening in testing::kOpenings.
  for (const TransactionEntry entry :
       {TransactionEntry::kFolder, TransactionEntry::kCandidate, TransactionEntry::kPublication,
        TransactionEntry::kSignature, TransactionEntry::kEarlierAck,
        TransactionEntry::kEarlierAckFolder}) {
    for (const testing::Opening how : testing::kOpenings) {
      rows.push_back({entry, how});
    }
  }
  return rows;
}

class SharedEntryRecoveryTest : public RecoveryTest,
                                public ::testing::WithParamInterface<SharedEntryRow> {};

// An entry of the transaction that other users could change is refused like the records, before
// recovery changes or starts anything: their candidate never reaches the target (missing here,
// so that it would be copied in), and their acknowledgement is not set aside as the launcher's.
TEST_P(SharedEntryRecoveryTest, RefusesBeforeChangingOrStartingAnything) {
  const TransactionEntry entry = GetParam().entry;
  // Acknowledgement rows need a dead relaunch, so they arrange the stage after the replacement.
  // The other rows remove the target, so a candidate that passed would have to be copied in.
  const bool ack = entry == TransactionEntry::kEarlierAck ||
                   entry == TransactionEntry::kEarlierAckFolder;
  fs::path opened;
  if (ack) {
    // A relaunched launcher that is gone, as after a helper killed during the wait.
    write_file(target_, new_);
    const update_windows::LauncherProcess launched = exited_process();
    record_launch(launched);
    if (entry == TransactionEntry::kEarlierAck) {
      cant_fail(write_json_atomic(ack_file(),
                                  update::Ack{1, std::string(kToken), manifest_.version,
                                              manifest_.sha256, launched.pid, launched.start,
                                              new_bundle_}));
    } else {
      // A folder stands where the acknowledgement file would be.
      fs::create_directory(ack_file());
    }
    opened = ack_file();
  } else {
    fs::remove(target_);
    opened = entry == TransactionEntry::kFolder        ? transaction_folder()
             : entry == TransactionEntry::kCandidate   ? transaction_folder() / "candidate.exe"
             : entry == TransactionEntry::kPublication ? transaction_folder() / "launcher.json"
                                                       : transaction_folder() / "launcher.sig";
  }
  write_transaction();
  const std::string written = read_file(files_.bootstrap() / "transaction.json");
  plan_ack();
  // The entry is opened up last, after every file is written, so only recovery meets the shared
  // entry.
  testing::open_up(opened, GetParam().how);

  EXPECT_THAT(recover(), FailedWith(kBootstrapEntryShared));
  expect_preserved(written);
  EXPECT_EQ(report_.token, kToken);
  EXPECT_FALSE(exists("launcher-session.json"));
  // Acknowledgement rows stop at "replacing", with the acknowledgement neither taken nor set aside
  // and the new build left in the target. The other rows stop at "locking", with no target and no
  // temporary launcher for the token.
  if (ack) {
    EXPECT_EQ(report_.stage, "replacing");
    EXPECT_TRUE(fs::exists(ack_file()));
    EXPECT_FALSE(fs::exists(ack_file(".previous.json")));
    EXPECT_EQ(read_file(target_), new_);
  } else {
    EXPECT_EQ(report_.stage, "locking");
    EXPECT_FALSE(fs::exists(target_));
    EXPECT_FALSE(fs::exists(temporary_launcher_path(target_, kToken)));
  }
}

// Names each instance after its row, such as "candidate_group_writable".
INSTANTIATE_TEST_SUITE_P(EntriesOpenToOthers, SharedEntryRecoveryTest,
                         ::testing::ValuesIn(shared_entry_rows()),
                         [](const auto& info) { return row_name(info.param); });

}  // namespace
}  // namespace tarnwhistle::update_core
