// Crash safety of the install: a child process runs the install with a fault point armed and is
// killed there by SIGKILL; the game root it leaves must load as a consistent chain with every
// earlier generation intact and no torn record, and the next install must complete.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "launch/session_file.h"
#include "launch/session_rules.h"
#include "launch/session_types.h"
#include "records/parse_json_record.h"
#include "support/fake_game_client/fake_client.h"
#include "support/random_bytes.h"
#include "support/result_matchers.h"
#include "crash_fixture.h"

namespace tarnwhistle::testing {
namespace {

using game::GameOperation;

struct CrashCase {
  const char* point;
  int occurrence;
  // The generation the root holds after the kill.
  std::uint64_t generation;
  // Whether the kill leaves a staged, moved or committed version behind (one more folder).
  bool leaves_version;
  // A path the kill leaves behind; "*" stands for one whole name, "*<suffix>" for a name ending
  // so.
  const char* leftover;
};

// Whether some path under `folder` matches `pattern` (see CrashCase::leftover).
bool has_leftover(const std::filesystem::path& folder, std::string_view pattern) {
  const std::size_t slash = pattern.find('/');
  const std::string_view head = pattern.substr(0, slash);
  for (const std::string& name : entry_names(folder)) {
    const bool matches = head.starts_with('*') ? name.ends_with(head.substr(1)) : name == head;
    if (matches && (slash == std::string_view::npos ||
                    has_leftover(folder / name, pattern.substr(slash + 1)))) {
      return true;
    }
  }
  return false;
}

void PrintTo(const CrashCase& crash, std::ostream* out) {
  *out << crash.point << "#" << crash.occurrence;
}

// A release big enough that its archive download and its extraction take many blocks.
ReleasePlan large_release(std::uint64_t sequence) {
  ReleasePlan plan = release_plan(sequence, fmt::format("release-{}", sequence),
                                  fmt::format("build-{}", sequence), fmt::format("1.{}.0", sequence));
  plan.files = {{"Tarnwhistle.exe", random_bytes(10'000, sequence)},
                {"data/big.bin", random_bytes(600'000, sequence)},
                {"data/more/b.bin", random_bytes(200'000, sequence)},
                {"release.json",
                 fmt::format(R"({{"release_id":"{}","build_id":"{}","compatibility_id":"{}"}})",
                             plan.release_id, plan.build_id, plan.compatibility_id)}};
  return plan;
}

class CrashTest : public CrashChildTest, public ::testing::WithParamInterface<CrashCase> {};

using CrashDuringLaunchTest = CrashChildTest;

// Killed while waiting for the acknowledgement, the launch leaves its session in "started" and the
// client running with client.lock: every operation stops while locking until the client ends,
// and the next one then archives the session and completes.
TEST_F(CrashDuringLaunchTest, AKilledLaunchLeavesItsSessionForTheNextOperation) {
  publish_fake_client_release();
  const ProcessOutcome killed = run_child("launch_wait", 1, GameOperation::kLaunch,
                                          {{"TW_FAKE_CLIENT_MODE", "no-ack"}});
  ASSERT_EQ(killed.signal, 9) << "exit " << killed.exit_code << ": " << child_log();
  auto session = launch::read_session(root());
  ASSERT_THAT(session, Succeeded());
  ASSERT_TRUE(session->has_value());
  EXPECT_EQ((*session)->phase, "started");
  const std::uint32_t client = (*session)->pid;

  const RunResult blocked = run(GameOperation::kInstall);
  EXPECT_THAT(blocked.result, FailedStartingWith("Filesystem refused: "));
  EXPECT_EQ(blocked.progress.stage, "locking");

  kill_process(client);
  const RunResult completed = run_once_client_gone(GameOperation::kInstall);
  ASSERT_THAT(completed.result, Succeeded());
  EXPECT_EQ(completed.generation, 1u);
  EXPECT_FALSE(std::filesystem::exists(root() / "client-session.json"));
  const auto previous = release::parse_json_record<launch::Previous>(
      read_file(root() / "client-session.previous.json"));
  ASSERT_THAT(previous, Succeeded());
  EXPECT_EQ(previous->session, **session);
}

using CrashDuringInstallingOperationTest = CrashChildTest;

// A repair reinstalls the current release; killed in the middle of its extraction, it leaves the
// damaged generation as it was, and the next repair completes.
TEST_F(CrashDuringInstallingOperationTest, AKilledRepairIsCompletedByTheNextRepair) {
  publish(large_release(5));
  ASSERT_THAT(run(GameOperation::kInstall).result, Succeeded());
  const std::filesystem::path damaged = active_version() / "payload/data/big.bin";
  write_file(damaged, "damaged");

  const ProcessOutcome killed = run_child("extraction", 12, GameOperation::kRepair);
  ASSERT_EQ(killed.signal, 9) << "exit " << killed.exit_code << ": " << child_log();
  EXPECT_TRUE(has_leftover(root(), "staging/*/payload/data/big.bin"));
  EXPECT_EQ(read_file(damaged), "damaged");
  EXPECT_THAT(run(GameOperation::kVerify).result, ::testing::Not(Succeeded()));

  const RunResult repaired = run(GameOperation::kRepair);
  ASSERT_THAT(repaired.result, Succeeded());
  EXPECT_EQ(repaired.generation, 2u);
  EXPECT_THAT(run(GameOperation::kVerify).result, Succeeded());
}

// A launch on a root without an installation installs first; killed in the middle of that
// install, it leaves nothing committed, and the next launch installs and starts the client.
TEST_F(CrashDuringInstallingOperationTest, AKilledLaunchThatInstallsIsCompletedByTheNextLaunch) {
  publish_fake_client_release();
  const ProcessOutcome killed = run_child("extraction", 3, GameOperation::kLaunch);
  ASSERT_EQ(killed.signal, 9) << "exit " << killed.exit_code << ": " << child_log();
  EXPECT_TRUE(has_leftover(root(), "staging/*/payload"));
  EXPECT_FALSE(std::filesystem::exists(root() / "client-session.json"));

  const RunResult launched = run(GameOperation::kLaunch);
  const auto session = launch::read_session(root());
  if (session && *session) {
    kill_process((*session)->pid);
  }
  ASSERT_THAT(launched.result, Succeeded());
  EXPECT_EQ(launched.generation, 1u);
  EXPECT_EQ(launched.progress.stage, "started");
}

// A companion to the named points: installs killed at spread instants, wherever they are then
// (a new release published before each), must each leave a root that verifies, and the last
// install completes. An install that finishes before its kill simply succeeds.
TEST_F(CrashDuringInstallingOperationTest, KillsAtSpreadInstantsAlwaysLeaveARootThatVerifies) {
  publish(large_release(5));
  ASSERT_THAT(run(GameOperation::kInstall).result, Succeeded());
  std::uint64_t generation = 1;
  constexpr int kKills = 24;
  for (int kill = 0; kill < kKills; ++kill) {
    publish(large_release(6 + kill));
    const int delay_ms = (kill * 137) % 1500;
    const ProcessOutcome outcome = run_child("after_ms", delay_ms);
    EXPECT_TRUE(outcome.signal == 9 || outcome.exit_code == 0)
        << "exit " << outcome.exit_code << ": " << child_log();
    const RunResult verified = run(GameOperation::kVerify);
    ASSERT_THAT(verified.result, Succeeded()) << "killed after " << delay_ms << " ms";
    EXPECT_GE(verified.generation, generation);
    generation = verified.generation;
  }
  const RunResult completed = run(GameOperation::kInstall);
  ASSERT_THAT(completed.result, Succeeded());
  EXPECT_EQ(completed.progress.installed_version, fmt::format("1.{}.0", 5 + kKills));
  EXPECT_THAT(run(GameOperation::kVerify).result, Succeeded());
}

TEST_P(CrashTest, AKilledInstallLeavesAConsistentRootThatTheNextRunCompletes) {
  const CrashCase& crash = GetParam();
  publish(large_release(5));
  ASSERT_THAT(run(GameOperation::kInstall).result, Succeeded());
  const std::filesystem::path first = active_version();
  plant_session(first.filename().string());
  publish(large_release(6));

  const ProcessOutcome killed = run_child(crash.point, crash.occurrence);
  ASSERT_EQ(killed.signal, 9) << "exit " << killed.exit_code << ": " << child_log();
  EXPECT_TRUE(has_leftover(root(), crash.leftover)) << crash.leftover;

  // Every final record is whole and the chain loads; the earlier generation is untouched.
  const RunResult verified = run(GameOperation::kVerify);
  ASSERT_THAT(verified.result, Succeeded());
  EXPECT_EQ(verified.generation, crash.generation);
  EXPECT_THAT(entry_names(root() / "versions"),
              ::testing::SizeIs(crash.leaves_version ? 2u : 1u));
  EXPECT_TRUE(std::filesystem::is_directory(first / "payload"));
  if (std::filesystem::exists(root() / "client-session.previous.json")) {
    EXPECT_THAT(release::parse_json_record<launch::Previous>(
                    read_file(root() / "client-session.previous.json")),
                Succeeded());
  }

  const RunResult completed = run(GameOperation::kInstall);
  ASSERT_THAT(completed.result, Succeeded());
  EXPECT_EQ(completed.generation, 2u);
  EXPECT_EQ(completed.progress.installed_version, "1.6.0");
  EXPECT_THAT(run(GameOperation::kVerify).result, Succeeded());
  EXPECT_FALSE(std::filesystem::exists(root() / "client-session.json"));
}

INSTANTIATE_TEST_SUITE_P(
    WritePoints, CrashTest,
    ::testing::Values(
        CrashCase{"session_write", 1, 1, false, "client-session.json"},
        CrashCase{"session_write", 2, 1, false, "client-session.previous.json"},
        CrashCase{"manifest_download", 1, 1, false, "downloads/*/manifest.json.part"},
        CrashCase{"manifest_download", 2, 1, false, "downloads/*/manifest.json.part"},
        CrashCase{"signature_download", 2, 1, false, "downloads/*/manifest.sig.part"},
        CrashCase{"download", 4, 1, false, "downloads/*/client.zip.part"},
        CrashCase{"extraction", 3, 1, false, "staging/*/payload"},
        CrashCase{"extraction", 12, 1, false, "staging/*/payload/data/big.bin"},
        CrashCase{"staging_manifest", 1, 1, false, "staging/*/manifest.json"},
        CrashCase{"version_move", 1, 1, false, "staging/*/manifest.sig"},
        CrashCase{"version_move", 2, 1, true, "versions/*/manifest.sig"},
        CrashCase{"commit_record", 1, 1, true, "state/*.tmp"},
        CrashCase{"commit_record", 2, 2, true, "state/0000000000000002.json"}),
    [](const auto& info) {
      return fmt::format("{}_{}", info.param.point, info.param.occurrence);
    });

}  // namespace
}  // namespace tarnwhistle::testing
