// Crash safety of the self-update between real processes: the fault-flavour executable kills the
// helper or the new launcher with SIGKILL at one named point of an apply, or the test kills the
// old launcher mid-apply; then the bootstrap script's recover run must leave the target exactly
// the old or the new build, whole records that agree with it, and a launcher started.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "release/check.h"
#include "scratch_install.h"

namespace tarnwhistle::testing {
namespace {

enum class Build { kOld, kNew };
// How the apply run itself ends.
enum class ApplyEnd { kKilled, kFailed, kCompleted };

struct Crash {
  const char* name;
  // The fault flavour's point; none: the test kills the old launcher once the apply reaches
  // "archive".
  std::optional<std::string> point;
  int hit;
  ApplyEnd apply_end;
  Build build;                   // what the target holds after recovery
  const char* recovered_stage;   // the recover run's final report stage
};

void PrintTo(const Crash& crash, std::ostream* os) { *os << crash.name; }

class CrashTest : public ::testing::TestWithParam<Crash> {
 protected:
  ScratchInstall install_{TW_LAUNCHER_FAULTS_PATH};
};

TEST_P(CrashTest, RecoveryLeavesOneWholeBuildAndAgreeingRecords) {
  const Crash& crash = GetParam();
  if (crash.build == Build::kNew && std::getenv("DISPLAY") == nullptr) {
    GTEST_SKIP() << "the relaunched launcher acknowledges from its window: needs a display";
  }
  const PublishedLauncher newer = install_.publish_newer("\nnewer build of the same program\n");
  HeldProcess old_launcher(install_.target());
  const std::string token = install_.request("apply", old_launcher);

  const RunSettings faulted{.fault_point = crash.point, .fault_hit = crash.hit};
  const ProcessOutcome applied = install_.run_apply(token, old_launcher, faulted,
                                                    crash.point ? "prepared" : "archive");
  switch (crash.apply_end) {
    case ApplyEnd::kKilled:
      EXPECT_EQ(applied.signal, SIGKILL) << applied.err;
      break;
    case ApplyEnd::kFailed:
      EXPECT_EQ(applied.exit_code, 1) << applied.err;
      break;
    case ApplyEnd::kCompleted:
      EXPECT_EQ(applied.exit_code, 0) << applied.err;
      break;
  }
  // The old launcher and whatever the helper started are gone, as after a power cut.
  old_launcher.exit();
  install_.end_started_launchers();

  const ProcessOutcome recovered = install_.run_recover();
  EXPECT_EQ(recovered.exit_code, 0) << recovered.err;
  const auto report = install_.record<update::Report>("update-report.json");
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->ok) << report->message;
  EXPECT_EQ(report->stage, crash.recovered_stage);

  const std::string target = read_file(install_.target());
  EXPECT_EQ(target, crash.build == Build::kNew ? newer.executable : install_.old_build());
  EXPECT_FALSE(install_.record<update::Transaction>("transaction.json"));
  // Every record reads whole under the strict reader (record() throws otherwise) and they agree.
  EXPECT_EQ(install_.record<update::Pointer>("active.json").value().bundle, release::sha256_hex(target));
  const auto state = install_.record<update::State>("launcher-state.json");
  if (crash.build == Build::kNew) {
    ASSERT_TRUE(state);
    EXPECT_EQ(state->sequence, newer.manifest.sequence);
    EXPECT_EQ(state->accepted, token);
    EXPECT_EQ(install_.record<update::Transaction>("complete.json").value().stage, "complete");
  } else {
    EXPECT_TRUE(!state || state->sequence == install_.config().sequence);
    EXPECT_FALSE(install_.record<update::Transaction>("complete.json"));
  }
  if (std::string(crash.recovered_stage) == "recovered") {
    EXPECT_EQ(install_.record<update::Transaction>("abandoned.json").value().stage, "prepared");
  }
  // A copy of the candidate that the kill left half-written does not outlive the transaction.
  for (const auto& entry : std::filesystem::directory_iterator(install_.target().parent_path())) {
    EXPECT_FALSE(entry.path().string().ends_with(".partial")) << entry.path();
  }
}

// Each point is passed by the process named in the comment. Points in the candidate download
// and the .new copy are passed once per block; the second pass is mid-file.
INSTANTIATE_TEST_SUITE_P(
    Points, CrashTest,
    ::testing::Values(
        // helper, before anything is prepared: nothing to recover.
        Crash{"mid_candidate_download", "update.candidate_download", 2, ApplyEnd::kKilled,
              Build::kOld, "ready"},
        // helper, "prepared" with the target untouched: abandoned.
        Crash{"after_prepared", "update.after_prepared", 1, ApplyEnd::kKilled, Build::kOld,
              "recovered"},
        Crash{"after_ok_report", "update.after_ok_report", 1, ApplyEnd::kKilled, Build::kOld,
              "recovered"},
        Crash{"during_new_copy", "update.new_copy", 2, ApplyEnd::kKilled, Build::kOld,
              "recovered"},
        Crash{"after_backup_link", "update.after_backup_link", 1, ApplyEnd::kKilled, Build::kOld,
              "recovered"}),
    [](const auto& info) { return std::string(info.param.name); });

// Every roll-forward to the new build ends with the relaunched launcher's readiness
// acknowledgement, which its window gives: these rows need a display (ctest runs them under
// xvfb-run) and are skipped without one.
INSTANTIATE_TEST_SUITE_P(
    RollForward, CrashTest,
    ::testing::Values(
        // helper, the target replaced: rolled forward.
        Crash{"after_rename_over_target", "update.after_rename", 1, ApplyEnd::kKilled,
              Build::kNew, "complete"},
        Crash{"after_replaced", "update.after_replaced", 1, ApplyEnd::kKilled, Build::kNew,
              "complete"},
        Crash{"after_state_write", "update.after_state_write", 1, ApplyEnd::kKilled, Build::kNew,
              "complete"},
        Crash{"after_state_written", "update.after_state_written", 1, ApplyEnd::kKilled,
              Build::kNew, "complete"},
        Crash{"after_complete", "update.after_complete", 1, ApplyEnd::kKilled, Build::kNew,
              "complete"},
        Crash{"after_pointer_write", "update.after_pointer_write", 1, ApplyEnd::kKilled,
              Build::kNew, "complete"},
        Crash{"after_complete_record", "update.after_complete_record", 1, ApplyEnd::kKilled,
              Build::kNew, "complete"},
        // the relaunched launcher dies before it acknowledges: the helper's liveness check fails
        // the apply; recovery relaunches it.
        Crash{"new_launcher_before_ack", "update.relaunched_before_ack", 1, ApplyEnd::kFailed,
              Build::kNew, "complete"},
        // helper, the new launcher started and not yet acknowledged, or acknowledged and
        // new_bundle written: rolled forward.
        Crash{"during_ack_wait", "update.ack_wait", 1, ApplyEnd::kKilled, Build::kNew, "complete"},
        Crash{"after_new_bundle", "update.after_new_bundle", 1, ApplyEnd::kKilled, Build::kNew,
              "complete"},
        // helper, between the intent to start the new launcher and its recorded identity, in
        // the session and in the transaction: the launcher, held until both records name it,
        // never ran; recovery clears the intent and starts it.
        Crash{"after_start_intent", "update.after_start_intent", 1, ApplyEnd::kKilled,
              Build::kNew, "complete"},
        Crash{"after_launch_intent", "update.after_launch_intent", 1, ApplyEnd::kKilled,
              Build::kNew, "complete"},
        Crash{"held_launch_recorded", "update.held_launch_recorded", 1, ApplyEnd::kKilled,
              Build::kNew, "complete"},
        Crash{"held_session_recorded", "update.held_session_recorded", 1, ApplyEnd::kKilled,
              Build::kNew, "complete"},
        // the old launcher dies mid-apply: the helper's wait for it returns at once.
        Crash{"old_launcher_mid_apply", std::nullopt, 1, ApplyEnd::kCompleted, Build::kNew,
              "ready"}),
    [](const auto& info) { return std::string(info.param.name); });

// A recovery that starts the installed launcher (no transaction) and dies between the start
// intent in the session and the started launcher's identity has started nothing: the next
// recovery and a direct start of the launcher go on as usual.
class StartIntentKill : public ::testing::TestWithParam<const char*> {
 protected:
  ScratchInstall install_{TW_LAUNCHER_FAULTS_PATH};
};

TEST_P(StartIntentKill, LocksNothingOut) {
  const ProcessOutcome killed =
      install_.run_recover(RunSettings{.fault_point = std::string(GetParam())});
  EXPECT_EQ(killed.signal, SIGKILL) << killed.err;
  install_.end_started_launchers();

  const ProcessOutcome recovered = install_.run_recover();
  EXPECT_EQ(recovered.exit_code, 0) << recovered.err;
  const auto report = install_.record<update::Report>("update-report.json");
  ASSERT_TRUE(report);
  EXPECT_TRUE(report->ok) << report->message;
  EXPECT_EQ(report->stage, "ready");
  const auto session = install_.record<update::Session>("launcher-session.json");
  ASSERT_TRUE(session);
  EXPECT_FALSE(session->starting);
  install_.end_started_launchers();

  // A direct start registers itself; without a display it then stops at its window.
  auto env = install_.environment();
  env.erase("DISPLAY");
  const ProcessOutcome direct = run_process(install_.target().string(), {}, env);
  EXPECT_EQ(direct.exit_code, 2);
  EXPECT_THAT(direct.err, ::testing::StartsWith(
                              "Tarnwhistle Launcher refused: Cannot start Tarnwhistle launcher: "));
}

INSTANTIATE_TEST_SUITE_P(Points, StartIntentKill,
                         ::testing::Values("update.after_start_intent",
                                           "update.held_session_recorded"),
                         [](const auto& info) {
                           std::string name = info.param;
                           return name.substr(name.find('.') + 1);
                         });

}  // namespace
}  // namespace tarnwhistle::testing
