// The relaunch of the launcher target: the records written before and after the start, the
// command line, and the acknowledgement wait with every way it can end. A stand-in launcher
// (relaunched.cpp) acknowledges, refuses to, or exits as the test plans; the wait runs on a
// manual clock whose sleeps hand control to the test.
#include "update/relaunch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "records/parse_json_record.h"
#include "records/encode_json.h"
#include "support/manual_clock.h"
#include "support/open_entry.h"
#include "support/result_matchers.h"
#include "support/test_child/test_child.h"
#include "update/helper_bundle.h"
#include "update/private_entry.h"
#include "update/session.h"
#include "update/transaction.h"
#include "update_files.h"
#include "update_windows/process_identity.h"
#include "update_windows/process_start.h"
#include "update_windows/process_wait.h"

namespace tarnwhistle::update_core {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedStartingWith;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;
using ::testing::ElementsAre;

const fs::path kRelaunched = TW_RELAUNCHED;
// A generous bound for things that happen anyway (a start, an exit); no verdict waits it out.
constexpr std::chrono::seconds kHappensAnyway{60};

// Parses a record file into R. On a parse failure it records a non-fatal failure naming the path
// and returns a default R, so the caller's comparisons fail visibly instead of reading an empty
// optional.
template <class R>
R read_record(const fs::path& path) {
  auto parsed = release::parse_json_record<R>(testing::read_file(path));
  EXPECT_TRUE(parsed.has_value()) << path;
  return parsed ? *parsed : R{};
}

bool wait_until_exists(const fs::path& path) {
  const auto end = std::chrono::steady_clock::now() + kHappensAnyway;
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class RelaunchTest : public ::testing::Test {
 protected:
  // The copy and its mode are set before install_helper_bundle is given the target's path, since
  // the bundle is installed for that file.
  RelaunchTest() {
    fs::copy_file(kRelaunched, target());
    fs::permissions(target(), fs::perms(0755));
    new_bundle_ = cant_fail(install_helper_bundle(context(), target()));
    manifest_ = testing::sample_publication();
    // The manifest's sha256 is the new bundle's digest, so plan_ack's "sha256" line carries
    // exactly what the published build names.
    manifest_.sha256 = new_bundle_;
    // A prepared transaction supplies the token that ack_file and the started launcher's command
    // line use.
    transaction_ = files_.prepared();
    transaction_.stage = "state-written";
  }

  ~RelaunchTest() override {
    for (const auto& [pid, start, image] : launched()) {
      end_process(pid, start, image);
    }
  }

  // Opens the process only if the pid still has the recorded start and image, so a pid reused by
  // an unrelated process is never killed. An open that fails or finds no such process does
  // nothing. Otherwise it sends SIGKILL and waits up to 60 s for the exit.
  static void end_process(std::uint32_t pid, const std::string& start, const fs::path& image) {
    auto opened = update_windows::open_process_by_identity(pid, start, image);
    if (opened && opened->has_value()) {
      ::kill(static_cast<pid_t>(pid), SIGKILL);
      EXPECT_THAT(update_windows::wait_process_exit((*opened)->handle, kHappensAnyway),
                  Succeeded());
    }
  }

  // The processes the records name, for the clean-up.
  [[nodiscard]] std::vector<std::tuple<std::uint32_t, std::string, fs::path>> launched() const {
    // Starts from the processes the test started itself. The session's process is added only when
    // the record names both a pid and a start, since a start intent without a process has nothing
    // to end.
    std::vector<std::tuple<std::uint32_t, std::string, fs::path>> found = others_;
    if (fs::exists(session_path(context()))) {
      const auto session = read_record<update::Session>(session_path(context()));
      if (session.pid && session.start) {
        found.emplace_back(*session.pid, *session.start, session.target);
      }
    }
    return found;
  }

  [[nodiscard]] const update::Context& context() const { return files_.context(); }
  [[nodiscard]] const fs::path& target() const { return files_.target(); }
  // The acknowledgement path is derived from the transaction's token. Tests that replace
  // transaction_ therefore also move the expected file.
  [[nodiscard]] fs::path ack_file() const {
    return context().bootstrap / ("ack-" + transaction_.token + ".json");
  }
  [[nodiscard]] fs::path record_file() const { return files_.temp() / "arguments"; }
  [[nodiscard]] fs::path exit_file() const { return files_.temp() / "exit-now"; }

  // The stand-in's plan; every plan records the arguments.
  void plan(const std::vector<std::string>& lines) const {
    std::string text = "record " + record_file().string() + "\n";
    for (const auto& line : lines) {
      text += line + "\n";
    }
    testing::write_file(target().parent_path() / "relaunch-plan.txt", text);
  }

  // A plan that acknowledges this launch correctly, then applies `changes`.
  void plan_ack(const std::vector<std::string>& changes = {}) const {
    // These are the values a correct acknowledgement carries. changes are appended after them, so
    // each refused case adds its one alteration to an otherwise correct plan.
    std::vector<std::string> lines = {"bootstrap " + context().bootstrap.string(),
                                      "version " + manifest_.version, "sha256 " + manifest_.sha256,
                                      "bundle " + new_bundle_};
    lines.insert(lines.end(), changes.begin(), changes.end());
    plan(lines);
  }

  // Hands the manual clock's sleeps to the test: a poll's sleep really waits (up to a generous
  // bound) for the stand-in's acknowledgement when one is planned, so the manual clock cannot run
  // out while the process starts; the sleep that lasts `exit_at` lets the stand-in exit and
  // waits until it has.
  void steer_sleeps(bool ack_planned, std::optional<Clock::Steady::duration> exit_at = {}) {
    // `before` holds the clock's total sleep at the previous call, so `slept` is the length of
    // this one sleep. For example, totals of 300 ms then 400 ms give a 100 ms sleep. That length
    // is what tells a poll's sleep from the kAliveAfterAck check.
    clock_.on_sleep([this, ack_planned, exit_at, before = Clock::Steady::duration{}](
                        std::size_t) mutable {
      const auto slept = clock_.slept() - before;
      before = clock_.slept();
      if (ack_planned && slept == RelaunchLimits::kAckPoll) {
        ASSERT_TRUE(wait_until_exists(ack_file()));
      }
      // The exit is triggered by the sleep of that exact length. Once the exit file exists, later
      // sleeps of the same length do not repeat it.
      if (exit_at == slept && !fs::exists(exit_file())) {
        let_launcher_exit();
      }
    });
  }

  void let_launcher_exit() const {
    testing::write_file(exit_file(), "");
    const auto session = read_record<update::Session>(session_path(context()));
    ASSERT_TRUE(session.pid.has_value());
    auto opened =
        update_windows::open_process_by_identity(*session.pid, *session.start, session.target);
    ASSERT_TRUE(opened.has_value());
    // An empty result means the process is already gone, so there is nothing to wait for.
    if (opened->has_value()) {
      EXPECT_THAT(update_windows::wait_process_exit((*opened)->handle, kHappensAnyway),
                  Succeeded());
    }
  }

  // The transaction and manifest are passed by pointer, so relaunch_launcher updates transaction_
  // in place. The tests compare that copy with the one written to disk.
  Status relaunch_with_transaction() {
    return relaunch_launcher(context(), target(), &transaction_, &manifest_, report_,
                             context().bootstrap / "update-report.json", clock_);
  }

  Status relaunch_without_transaction() {
    return relaunch_launcher(context(), target(), nullptr, nullptr, report_,
                             context().bootstrap / "update-report.json", clock_);
  }

  [[nodiscard]] std::vector<std::string> recorded_arguments() const {
    if (!wait_until_exists(record_file())) {
      return {};
    }
    std::vector<std::string> lines;
    std::string text = testing::read_file(record_file());
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }

  // Starts another launcher-like process that stays until the test ends it.
  update_windows::LauncherProcess start_other_launcher(const fs::path& path) {
    fs::create_directories(path.parent_path());
    fs::copy_file(kRelaunched, path);
    fs::permissions(path, fs::perms(0755));
    auto started = update_windows::spawn_launcher_process(path, {}, 0);
    EXPECT_THAT(started, Succeeded());
    if (!started) {
      return {};
    }
    others_.emplace_back(started->pid, started->start, path);
    return std::move(*started);
  }

  // Supplies the context, target and temp folder. It outlives nothing the fixture uses, since
  // members are destroyed after the destructor body runs.
  testing::UpdateFiles files_;
  // Passed to every relaunch. Its sleeps return at once unless a test steers them.
  testing::ManualClock clock_;
  std::string new_bundle_;
  update::Manifest manifest_;
  update::Transaction transaction_;
  update::Report report_;
  // Processes started outside relaunch, which launched() adds for the clean-up.
  std::vector<std::tuple<std::uint32_t, std::string, fs::path>> others_;
};

TEST_F(RelaunchTest, AcceptedAcknowledgementRecordsEveryStepAndLeavesTheLauncherRunning) {
  plan_ack();
  steer_sleeps(true);
  // The sleeps are steered because an acknowledgement is planned. The wait then sees the real ack
  // before the manual clock runs out.
  ASSERT_THAT(relaunch_with_transaction(), Succeeded());

  EXPECT_THAT(recorded_arguments(),
              ElementsAre(target().string(), "--launcher-bootstrap-started",
                          "--launcher-update-token=" + transaction_.token));
  // The transaction, as the caller holds it and as written, names the launch and its bundle.
  EXPECT_TRUE(transaction_.launch_intent);
  // The started process's identity is copied into the caller's transaction, not only into the
  // file.
  ASSERT_TRUE(transaction_.launch_pid.has_value());
  ASSERT_TRUE(transaction_.launch_start.has_value());
  EXPECT_EQ(transaction_.new_bundle, new_bundle_);
  EXPECT_EQ(transaction_.stage, "state-written");
  EXPECT_EQ(read_record<update::Transaction>(transaction_path(context())), transaction_);
  // The session's token matches the transaction's, and `starting` is false once the process is
  // named.
  EXPECT_EQ(read_record<update::Session>(session_path(context())),
            (update::Session{1, transaction_.launch_pid, transaction_.launch_start,
                             transaction_.target, false, transaction_.token}));
  // The acknowledgement stays, the launcher runs on, and the last check came 250 ms after it.
  EXPECT_TRUE(fs::exists(ack_file()));
  // Opening by pid, start and image succeeds only if that same process is still alive after the
  // acceptance.
  auto opened = update_windows::open_process_by_identity(*transaction_.launch_pid,
                                                         *transaction_.launch_start, target());
  ASSERT_TRUE(opened.has_value());
  EXPECT_TRUE(opened->has_value());
  EXPECT_GE(clock_.slept(), RelaunchLimits::kAliveAfterAck);
  EXPECT_EQ(report_, update::Report{});
}

// Without a transaction there is no token, no acknowledgement and so no sleep at all. Only the
// session record is written.
TEST_F(RelaunchTest, WithoutTransactionStartsWithTheFlagAloneAndWaitsForNothing) {
  plan({});
  ASSERT_THAT(relaunch_without_transaction(), Succeeded());

  EXPECT_THAT(recorded_arguments(), ElementsAre(target().string(), "--launcher-bootstrap-started"));
  const auto session = read_record<update::Session>(session_path(context()));
  EXPECT_TRUE(session.pid.has_value());
  EXPECT_TRUE(session.start.has_value());
  EXPECT_EQ(session.target, target().string());
  EXPECT_FALSE(session.starting);
  EXPECT_EQ(session.token, std::nullopt);
  EXPECT_EQ(report_.version, "2.1.0");
  EXPECT_EQ(clock_.sleeps(), 0U);
  EXPECT_FALSE(fs::exists(transaction_path(context())));
}

// An existing session naming a live registered launcher stops the relaunch. This holds with and
// without a transaction, and the session file is left byte for byte.
TEST_F(RelaunchTest, SessionThatForbidsAStartRefusesBeforeAnythingIsWritten) {
  const fs::path other = files_.temp() / "other" / "TarnwhistleLauncher.exe";
  const update_windows::LauncherProcess running = start_other_launcher(other);
  const struct {
    const char* name;
    update::Session session;
    std::string_view text;
  } cases[] = {
      {"registered launcher running",
       {1, running.pid, running.start, other.string(), false, std::nullopt},
       kAnotherLauncherActive},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string written = cant_fail(records::encode_json(c.session));
    testing::write_file(session_path(context()), written);
    for (const bool with_transaction : {true, false}) {
      plan({});
      const Status result =
          with_transaction ? relaunch_with_transaction() : relaunch_without_transaction();
      EXPECT_THAT(result, FailedWith(c.text));
      EXPECT_EQ(testing::read_file(session_path(context())), written);
      EXPECT_FALSE(fs::exists(transaction_path(context())));
      EXPECT_FALSE(fs::exists(record_file()));
      EXPECT_FALSE(transaction_.launch_intent);
    }
  }
  // With the session gone, the clean-up finds the other launcher only through others_.
  fs::remove(session_path(context()));
}

// The started launcher runs nothing of its own before both records name it, so a relaunch that
// dies before then leaves an intent behind only when nothing ran.
TEST_F(RelaunchTest, TheStartedLauncherIsRecordedBeforeItRunsAnything) {
  const fs::path seen = target().parent_path();
  for (const bool with_transaction : {true, false}) {
    SCOPED_TRACE(with_transaction ? "with a transaction" : "without");
    // The copies and the ack are removed so that the second pass cannot read the first pass's
    // files.
    fs::remove(seen / "seen-session.json");
    fs::remove(ack_file());
    transaction_ = files_.prepared();
    transaction_.stage = "state-written";
    if (with_transaction) {
      plan_ack({"seen " + context().bootstrap.string()});
      steer_sleeps(true);
    } else {
      plan({"seen " + context().bootstrap.string()});
    }
    ASSERT_THAT(with_transaction ? relaunch_with_transaction() : relaunch_without_transaction(),
                Succeeded());
    ASSERT_TRUE(wait_until_exists(seen / "seen-session.json"));
    const auto session = read_record<update::Session>(seen / "seen-session.json");
    const auto now = read_record<update::Session>(session_path(context()));
    EXPECT_FALSE(session.starting);
    // The copy taken at the start equals the final session, so the records already named this
    // process before it ran anything.
    EXPECT_EQ(session, now);
    if (with_transaction) {
      const auto transaction = read_record<update::Transaction>(seen / "seen-transaction.json");
      EXPECT_EQ(transaction.launch_pid, now.pid);
      EXPECT_EQ(transaction.launch_start, now.start);
    }
    // The process is ended per pass; otherwise the second pass would find a running registered
    // launcher and be refused.
    end_process(*now.pid, *now.start, target());
  }
}

// A start intent that a dead relaunch left is no running launcher: the start goes on over it.
TEST_F(RelaunchTest, AStartIntentLeftBehindIsReplacedByTheStart) {
  for (const bool with_transaction : {true, false}) {
    SCOPED_TRACE(with_transaction ? "with a transaction" : "without");
    fs::remove(ack_file());
    transaction_ = files_.prepared();
    transaction_.stage = "state-written";
    // A session with `starting` true but no pid or start is the leftover shape of a relaunch that
    // died before the start.
    testing::write_file(session_path(context()),
                        cant_fail(records::encode_json(update::Session{
                            1, std::nullopt, std::nullopt, target().string(), true,
                            transaction_.token})));
    if (with_transaction) {
      plan_ack();
      steer_sleeps(true);
    } else {
      plan({});
    }
    ASSERT_THAT(with_transaction ? relaunch_with_transaction() : relaunch_without_transaction(),
                Succeeded());
    const auto now = read_record<update::Session>(session_path(context()));
    EXPECT_FALSE(now.starting);
    ASSERT_TRUE(now.pid.has_value());
    end_process(*now.pid, *now.start, target());
  }
}

TEST_F(RelaunchTest, LeftoverAcknowledgementIsPreservedAndNothingStarts) {
  plan_ack();
  testing::write_file(ack_file(), "left by someone");
  // This ack exists before any launch, so it cannot be this launch's. It is refused and left
  // untouched.
  EXPECT_THAT(relaunch_with_transaction(), FailedWith(kUnownedAck));

  EXPECT_EQ(testing::read_file(ack_file()), "left by someone");
  // The transaction's launch intent and the session's start intent are written before the refusal,
  // but no pid follows, since nothing started.
  const auto written = read_record<update::Transaction>(transaction_path(context()));
  EXPECT_TRUE(written.launch_intent);
  EXPECT_EQ(written.launch_pid, std::nullopt);
  const auto session = read_record<update::Session>(session_path(context()));
  EXPECT_TRUE(session.starting);
  EXPECT_EQ(session.token, transaction_.token);
  EXPECT_FALSE(fs::exists(record_file()));
}

TEST_F(RelaunchTest, LauncherThatExitsWithoutAcknowledgingEndsTheWaitAtTheNextPoll) {
  plan({"exit-when " + exit_file().string()});
  steer_sleeps(false, RelaunchLimits::kAckPoll);
  EXPECT_THAT(relaunch_with_transaction(), FailedWith("Launcher process already exited"));

  // The wait ends at the poll after the exit, well before kAckWait. The pid stays recorded and no
  // bundle is taken.
  EXPECT_LT(clock_.slept(), RelaunchLimits::kAckWait);
  const auto written = read_record<update::Transaction>(transaction_path(context()));
  EXPECT_TRUE(written.launch_pid.has_value());
  EXPECT_EQ(written.new_bundle, std::nullopt);
  EXPECT_FALSE(read_record<update::Session>(session_path(context())).starting);
}

TEST_F(RelaunchTest, LauncherThatExitsRightAfterAcknowledgingIsNotAccepted) {
  plan_ack({"exit-when " + exit_file().string()});
  // The ack is accepted only if the process is still alive after kAliveAfterAck. Exiting during
  // exactly that sleep fails the check.
  steer_sleeps(true, RelaunchLimits::kAliveAfterAck);
  EXPECT_THAT(relaunch_with_transaction(), FailedWith("Launcher process already exited"));

  EXPECT_TRUE(fs::exists(exit_file()));
  EXPECT_EQ(transaction_.new_bundle, std::nullopt);
  EXPECT_EQ(read_record<update::Transaction>(transaction_path(context())).new_bundle, std::nullopt);
}

// Unsteered sleeps return immediately and the plan never acknowledges, so the wait runs its full
// kAckWait over 300 sleeps.
TEST_F(RelaunchTest, SilentLauncherTimesOutAfterThirtySecondsOfPolls) {
  plan({});
  EXPECT_THAT(relaunch_with_transaction(), FailedWith(kAckTimeout));

  EXPECT_EQ(clock_.slept(), RelaunchLimits::kAckWait);
  EXPECT_EQ(clock_.sleeps(), 300U);
  EXPECT_EQ(read_record<update::Transaction>(transaction_path(context())).new_bundle, std::nullopt);
}

TEST_F(RelaunchTest, RefusedAcknowledgementEndsTheWaitAtOnce) {
  // older_bundle is a second installed build with other content. absent_bundle is a well-formed
  // digest that no installed helper has.
  const std::string older_bundle = files_.install_bundle("older launcher build");
  const std::string absent_bundle = std::string(64, 'a');
  struct Case {
    const char* name;
    std::vector<std::string> changes;
    std::string text;
    bool prefix = false;
  };
  const std::vector<Case> cases = {
      {"another process", {"pid 1"}, std::string(kAckIdentityRefused)},
      {"another start", {"start 0000000000000001"}, std::string(kAckIdentityRefused)},
      {"another version", {"version 9.9.9"}, std::string(kAckIdentityRefused)},
      {"another build", {"sha256 " + older_bundle}, std::string(kAckIdentityRefused)},
      {"bundle without helper", {"bundle " + absent_bundle}, "Filesystem refused: ", true},
      {"bundle not a digest", {"bundle helper"}, "Invalid SHA256"},
      {"older valid bundle", {"bundle " + older_bundle}, std::string(kAckBundleMismatch)},
      {"empty file", {"raw "}, "Metadata size refused"},
      {"file too large", {"raw " + std::string(4097, ' ')}, "Metadata size refused"},
      {"not an acknowledgement", {"raw {\"format\":1}"}, "Strict JSON refused: ", true},
      {"format 2", {"format 2"}, std::string(kAckIdentityRefused)},
  };
  // Every case starts from nothing: the earlier case's processes are killed, and the records, ack
  // and arguments are removed. The transaction and clock are also fresh, so sleeps() counts this
  // case alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [pid, start, image] : launched()) {
      end_process(pid, start, image);
    }
    fs::remove(session_path(context()));
    fs::remove(ack_file());
    fs::remove(record_file());
    transaction_ = files_.prepared();
    clock_ = testing::ManualClock();
    plan_ack(c.changes);
    steer_sleeps(true);

    const Status result = relaunch_with_transaction();
    if (c.prefix) {
      EXPECT_THAT(result, FailedStartingWith(c.text));
    } else {
      EXPECT_THAT(result, FailedWith(c.text));
    }
    // Judged once: no further poll, no 250 ms check, nothing recorded of the bundle.
    EXPECT_LE(clock_.sleeps(), 1U);
    EXPECT_EQ(read_record<update::Transaction>(transaction_path(context())).new_bundle,
              std::nullopt);
    // A refused ack is left where it is, not deleted.
    EXPECT_TRUE(fs::exists(ack_file()));
  }
}

// The published build's helper copy is hashed while the wait goes on; the judgement takes that
// digest only for the very file it hashed. A copy swapped for other bytes in the meantime is
// hashed again and refused, as without the early hash.
TEST_F(RelaunchTest, HelperCopyHashedDuringTheWaitIsJudgedAgainWhenSwapped) {
  const fs::path go = files_.temp() / "acknowledge-now";
  const fs::path helper = context().bootstrap / new_bundle_ / "helper.exe";
  plan_ack({"ack-when " + go.string()});
  clock_.on_sleep([&](std::size_t sleeps) {
    if (sleeps == 1) {
      // The first poll found no acknowledgement and hashed the helper copy before sleeping.
      const fs::path swapped = files_.temp() / "swapped.exe";
      testing::write_file(swapped, "another build");
      // The rename puts different bytes at the same path, so only a fresh hash of the file as
      // judged can catch it.
      fs::rename(swapped, helper);
      testing::write_file(go, "");
      ASSERT_TRUE(wait_until_exists(ack_file()));
    }
  });
  EXPECT_THAT(relaunch_with_transaction(), FailedWith("Launcher helper bundle hash refused"));
  EXPECT_EQ(read_record<update::Transaction>(transaction_path(context())).new_bundle,
            std::nullopt);
}

// An acknowledgement that other users could have written, or a folder of theirs in its place, is
// no acknowledgement of this launch: it ends the wait at once like any refused one, and nothing
// of it is recorded.
TEST_F(RelaunchTest, AcknowledgementOthersCouldChangeEndsTheWaitAtOnce) {
  const fs::path go = files_.temp() / "acknowledge-now";
  // Each combination of a real ack file or a folder in its place, and each way open_up widens
  // access, is expected to end the wait with kBootstrapEntryShared.
  for (const bool folder : {false, true}) {
    for (const testing::Opening how : testing::kOpenings) {
      SCOPED_TRACE(std::string(folder ? "a folder " : "the file ") +
                   std::string(testing::opening_name(how)));
      for (const auto& [pid, start, image] : launched()) {
        end_process(pid, start, image);
      }
      fs::remove(session_path(context()));
      fs::remove_all(ack_file());
      fs::remove(record_file());
      fs::remove(go);
      transaction_ = files_.prepared();
      transaction_.stage = "state-written";
      clock_ = testing::ManualClock();
      // The launcher acknowledges correctly once the first poll has found nothing; then the
      // entry is opened up before the next poll judges it.
      if (folder) {
        // In the folder case nothing acknowledges; the test itself creates the directory at the
        // ack path.
        plan({});
      } else {
        plan_ack({"ack-when " + go.string()});
      }
      clock_.on_sleep([&](std::size_t sleeps) {
        if (sleeps != 1) {
          return;
        }
        if (folder) {
          fs::create_directory(ack_file());
        } else {
          testing::write_file(go, "");
          ASSERT_TRUE(wait_until_exists(ack_file()));
        }
        testing::open_up(ack_file(), how);
      });

      EXPECT_THAT(relaunch_with_transaction(), FailedWith(kBootstrapEntryShared));
      // A single sleep proves the opened-up entry was judged at the next poll and not waited out.
      EXPECT_EQ(clock_.sleeps(), 1U);
      EXPECT_EQ(transaction_.new_bundle, std::nullopt);
      EXPECT_EQ(read_record<update::Transaction>(transaction_path(context())).new_bundle,
                std::nullopt);
      EXPECT_TRUE(fs::exists(ack_file()));
    }
  }
}

TEST_F(RelaunchTest, MalformedTokenIsRefusedBeforeAnythingIsWritten) {
  // A token containing a slash and dots is refused before either the session or the transaction
  // record is written.
  transaction_.token = "../0123456789abcdef0123456789abcd";
  plan({});
  EXPECT_THAT(relaunch_with_transaction(), FailedWith("Launcher token refused"));
  EXPECT_FALSE(fs::exists(session_path(context())));
  EXPECT_FALSE(fs::exists(transaction_path(context())));
}

}  // namespace
}  // namespace tarnwhistle::update_core
