// Crash safety of the client session records: a launch killed inside each of its session writes,
// and an archive killed between its steps. After every kill client-session.json and the archive
// are whole (the old record or the new one), the next operation is refused while a started client
// holds client.lock, completes once it is gone, and no proof the archive had captured is lost.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/base64.h"
#include "launch/session_file.h"
#include "launch/session_types.h"
#include "records/parse_json_record.h"
#include "safe_fs/safe_fs.h"
#include "support/fake_game_client/fake_client.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "crash_fixture.h"

namespace tarnwhistle::testing {
namespace {

using game::GameOperation;
using ::testing::SizeIs;

// The temporary files of session writes, client-session.<challenge>.tmp.
std::vector<std::filesystem::path> session_temporaries(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> found;
  for (const std::string& name : entry_names(root)) {
    if (name.starts_with("client-session.") && name.ends_with(".tmp") &&
        !name.starts_with("client-session.previous.")) {
      found.push_back(root / name);
    }
  }
  return found;
}

bool has_archive_temporary(const std::filesystem::path& root) {
  for (const std::string& name : entry_names(root)) {
    if (name.starts_with("client-session.previous.") && name.ends_with(".tmp")) {
      return true;
    }
  }
  return false;
}

Result<launch::Previous> read_previous(const std::filesystem::path& root) {
  return release::parse_json_record<launch::Previous>(
      read_file(root / "client-session.previous.json"));
}

// Ends a started fake client when the test leaves, also after a failed assertion.
struct ClientGuard {
  std::uint32_t pid = 0;
  ~ClientGuard() { kill_process(pid); }
};

// The launch writes its session three times ("intent", "started", "acknowledged"); each write
// passes its point twice: once its temporary file is written, and once it holds the name.
struct LaunchKill {
  int occurrence;
  const char* stored_phase;   // in client-session.json after the kill; none before the first write
  const char* pending_phase;  // in the temporary file a write left; none after a rename
  bool client_started;
  bool acknowledged;  // the client's acknowledgement was accepted before the kill
};

void PrintTo(const LaunchKill& kill, std::ostream* out) {
  *out << "session_record#" << kill.occurrence;
}

class LaunchSessionCrashTest : public CrashChildTest,
                               public ::testing::WithParamInterface<LaunchKill> {};

TEST_P(LaunchSessionCrashTest, AKilledSessionWriteLeavesAWholeRecordAndTheNextOperationCompletes) {
  const LaunchKill& kill = GetParam();
  publish_fake_client_release();
  const std::filesystem::path report = scratch_ / "client-report";
  const ProcessOutcome killed = run_child("session_record", kill.occurrence, GameOperation::kLaunch,
                                          {{"TW_FAKE_CLIENT_REPORT", report.string()}});
  ASSERT_EQ(killed.signal, 9) << "exit " << killed.exit_code << ": " << child_log();

  ClientGuard client;
  if (kill.client_started) {
    const std::optional<FakeClientReport> started = wait_for_report(report);
    ASSERT_TRUE(started.has_value());
    client.pid = started->pid;
  } else {
    EXPECT_FALSE(std::filesystem::exists(report));
  }

  // The session under its name is whole, and so is the next one a write had not yet renamed.
  const Result<std::optional<launch::Session>> stored = launch::read_session(root());
  ASSERT_THAT(stored, Succeeded());
  ASSERT_EQ(stored->has_value(), kill.stored_phase != nullptr);
  if (kill.stored_phase != nullptr) {
    EXPECT_EQ((*stored)->phase, kill.stored_phase);
    // The client's id is recorded from "started" on.
    EXPECT_EQ((*stored)->pid, std::string_view(kill.stored_phase) == "intent" ? 0 : client.pid);
  }
  const std::vector<std::filesystem::path> temporaries = session_temporaries(root());
  ASSERT_THAT(temporaries, SizeIs(kill.pending_phase != nullptr ? 1u : 0u));
  if (kill.pending_phase != nullptr) {
    const Result<launch::Session> pending = launch::deserialize_session(read_file(temporaries[0]));
    ASSERT_THAT(pending, Succeeded());
    EXPECT_EQ(pending->phase, kill.pending_phase);
    if (*stored) {
      EXPECT_EQ(pending->challenge, (*stored)->challenge);
    }
  }
  std::optional<std::string> ack;
  if (kill.acknowledged) {
    ack = read_file(root() / "client-ack.json");
  }

  if (client.pid != 0) {
    // The client holds client.lock alone: the killed launcher's operation.lock went with it.
    EXPECT_THAT(safe_fs::open_lock_file(root() / "operation.lock"), Succeeded());
    EXPECT_THAT(safe_fs::open_lock_file(root() / "client.lock"),
                FailedStartingWith("Filesystem refused: "));
    const std::string before = read_file(root() / "client-session.json");
    const RunResult blocked = run(GameOperation::kInstall);
    EXPECT_THAT(blocked.result, FailedStartingWith("Filesystem refused: "));
    EXPECT_EQ(blocked.progress.stage, "locking");
    EXPECT_EQ(read_file(root() / "client-session.json"), before);
    kill_process(client.pid);
    client.pid = 0;
  }

  const RunResult completed = run_once_client_gone(GameOperation::kInstall);
  ASSERT_THAT(completed.result, Succeeded());
  EXPECT_EQ(completed.generation, 1u);
  EXPECT_FALSE(std::filesystem::exists(root() / "client-session.json"));
  EXPECT_FALSE(std::filesystem::exists(root() / "client-ack.json"));
  if (*stored) {
    const Result<launch::Previous> previous = read_previous(root());
    ASSERT_THAT(previous, Succeeded());
    EXPECT_EQ(previous->session, **stored);
    if (ack) {
      EXPECT_EQ(previous->ack, base64_encode(*ack));
    }
  } else {
    EXPECT_FALSE(std::filesystem::exists(root() / "client-session.previous.json"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    SessionWrites, LaunchSessionCrashTest,
    ::testing::Values(LaunchKill{1, nullptr, "intent", false, false},
                      LaunchKill{2, "intent", nullptr, false, false},
                      LaunchKill{3, "intent", "started", true, false},
                      LaunchKill{4, "started", nullptr, true, false},
                      LaunchKill{5, "started", "acknowledged", true, true},
                      LaunchKill{6, "acknowledged", nullptr, true, true}),
    [](const auto& info) { return "session_record_" + std::to_string(info.param.occurrence); });

// The archive's steps: 1 its temporary file written, 2 client-session.previous.json replaced,
// 3 client-ack.json removed, 4 client-ack.json.tmp removed; the session goes after them.
struct ArchiveKill {
  int occurrence;
  bool replaced;
  bool ack_left;
  bool temp_left;
};

void PrintTo(const ArchiveKill& kill, std::ostream* out) {
  *out << "session_archive#" << kill.occurrence;
}

class ArchiveCrashTest : public CrashChildTest,
                         public ::testing::WithParamInterface<ArchiveKill> {};

TEST_P(ArchiveCrashTest, AnInterruptedArchiveKeepsEveryProofItCaptured) {
  const ArchiveKill& kill = GetParam();
  publish(release_plan(5, "release-5", "build-5", "1.5.0"));
  ASSERT_THAT(run(GameOperation::kInstall).result, Succeeded());
  const std::string active = active_version().filename().string();
  // An earlier launch, archived by the operation after it.
  plant_session(active, std::string(32, 'a'));
  ASSERT_THAT(run(GameOperation::kInstall).result, Succeeded());
  const std::string earlier = read_file(root() / "client-session.previous.json");
  const launch::Session session = plant_session(active);
  write_file(root() / "client-ack.json.tmp", "half an ack");

  const ProcessOutcome killed = run_child("session_archive", kill.occurrence);
  ASSERT_EQ(killed.signal, 9) << "exit " << killed.exit_code << ": " << child_log();

  // The archive under its name is whole: the earlier one until the replace, the new one after.
  const Result<launch::Previous> interrupted = read_previous(root());
  ASSERT_THAT(interrupted, Succeeded());
  if (kill.replaced) {
    EXPECT_EQ(interrupted->session, session);
    EXPECT_EQ(interrupted->ack, base64_encode("ack bytes"));
    EXPECT_EQ(interrupted->temp, base64_encode("half an ack"));
  } else {
    EXPECT_EQ(read_file(root() / "client-session.previous.json"), earlier);
    EXPECT_TRUE(has_archive_temporary(root()));
  }
  EXPECT_EQ(std::filesystem::exists(root() / "client-ack.json"), kill.ack_left);
  EXPECT_EQ(std::filesystem::exists(root() / "client-ack.json.tmp"), kill.temp_left);
  const Result<std::optional<launch::Session>> stored = launch::read_session(root());
  ASSERT_THAT(stored, Succeeded());
  ASSERT_TRUE(stored->has_value());
  EXPECT_EQ(**stored, session);

  // The next operation archives the same session again and keeps the proofs of files now gone.
  const RunResult completed = run(GameOperation::kInstall);
  ASSERT_THAT(completed.result, Succeeded());
  const Result<launch::Previous> archived = read_previous(root());
  ASSERT_THAT(archived, Succeeded());
  EXPECT_EQ(archived->session, session);
  EXPECT_EQ(archived->ack, base64_encode("ack bytes"));
  EXPECT_EQ(archived->temp, base64_encode("half an ack"));
  for (const char* name : {"client-session.json", "client-ack.json", "client-ack.json.tmp"}) {
    EXPECT_FALSE(std::filesystem::exists(root() / name)) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(ArchiveSteps, ArchiveCrashTest,
                         ::testing::Values(ArchiveKill{1, false, true, true},
                                           ArchiveKill{2, true, true, true},
                                           ArchiveKill{3, true, false, true},
                                           ArchiveKill{4, true, false, false}),
                         [](const auto& info) {
                           return "session_archive_" + std::to_string(info.param.occurrence);
                         });

}  // namespace
}  // namespace tarnwhistle::testing
