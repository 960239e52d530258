// The self-update end to end between real processes: the test-flavour executable installed in a
// scratch LOCALAPPDATA, its helper copy run for check and apply against the TLS test server, the
// new launcher relaunched, and the next check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "launch/session_file.h"
#include "launch/session_rules.h"
#include "release/check.h"
#include "support/result_matchers.h"
#include "support/signing_kit.h"
#include "update/publication.h"
#include "update_windows/process_identity.h"
#include "scratch_install.h"

namespace tarnwhistle::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

// The appended bytes make a new digest of the same program.
constexpr std::string_view kAppended = "\nnewer build of the same program\n";

class EndToEndTest : public ::testing::Test {
 protected:
  ScratchInstall install_{TW_LAUNCHER_TEST_PATH};
};

// What the end-to-end tests build on: the harness's installation, publication and running
// launcher pass the launcher's own checks.
TEST_F(EndToEndTest, TheScratchInstallationPassesTheLaunchersOwnChecks) {
  const PublishedLauncher newer = install_.publish_newer(kAppended);
  const auto verified = update_core::verify_publication(
      install_.context(), newer.publication, newer.signature, update_core::HistoricalKeys::kRefused);
  ASSERT_THAT(verified, Succeeded());
  EXPECT_EQ(*verified, newer.manifest);

  const HeldProcess launcher(install_.target());
  const auto opened =
      update_windows::open_process_by_identity(launcher.pid(), launcher.start(), install_.target());
  ASSERT_THAT(opened, Succeeded());
  EXPECT_TRUE(opened->has_value());

  // The bootstrap script finds the active bundle, verifies its helper copy and hands over to it.
  const ProcessOutcome recover = install_.run_recover();
  EXPECT_THAT(recover.err, Not(HasSubstr("Bootstrap")));
  EXPECT_THAT(recover.err, Not(HasSubstr("LOCALAPPDATA")));
  EXPECT_THAT(recover.err, Not(HasSubstr("inconsistent")));
}

// The relaunched launcher acknowledges from its window: ctest runs this under xvfb-run, and it is
// skipped without a display.
TEST_F(EndToEndTest, ANewerLauncherIsFoundAppliedRelaunchedAndThenCurrent) {
  if (std::getenv("DISPLAY") == nullptr) {
    GTEST_SKIP() << "the relaunched launcher acknowledges from its window: needs a display";
  }
  const PublishedLauncher newer = install_.publish_newer(kAppended);
  HeldProcess old_launcher(install_.target());

  const std::string check = install_.request("check", old_launcher);
  const ProcessOutcome checked = install_.run_helper("check", check);
  EXPECT_EQ(checked.exit_code, 0) << checked.err;
  EXPECT_EQ(install_.report(check).value().stage, "available");
  EXPECT_EQ(install_.report(check).value().message, "Launcher update available");

  const std::string apply = install_.request("apply", old_launcher);
  const ProcessOutcome applied = install_.run_apply(apply, old_launcher);
  EXPECT_EQ(applied.exit_code, 0) << applied.err;
  const auto report = install_.report(apply);
  EXPECT_TRUE(report->ok);
  EXPECT_EQ(report->stage, "complete");
  EXPECT_EQ(report->selected, "B");
  EXPECT_FALSE(old_launcher.running());
  EXPECT_EQ(read_file(install_.target()), newer.executable);
  EXPECT_FALSE(install_.record<update::Transaction>("transaction.json"));
  EXPECT_EQ(install_.record<update::Transaction>("complete.json").value().stage, "complete");
  EXPECT_EQ(install_.record<update::Pointer>("active.json").value().bundle, newer.manifest.sha256);
  const auto state = install_.record<update::State>("launcher-state.json");
  EXPECT_EQ(state->sequence, newer.manifest.sequence);
  EXPECT_EQ(state->accepted, apply);
  install_.end_started_launchers();

  HeldProcess new_launcher(install_.target());
  const std::string again = install_.request("check", new_launcher);
  EXPECT_EQ(install_.run_helper("check", again).exit_code, 0);
  EXPECT_EQ(install_.report(again).value().stage, "current");
  EXPECT_EQ(install_.report(again).value().message, "Launcher already current");
}

struct Refusal {
  const char* name;
  // Serves the attack on the installation; a process it starts is kept in `held` for the run.
  std::function<void(ScratchInstall&, std::unique_ptr<HeldProcess>& held)> serve;
  const char* operation;
  const char* text;
};

void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.name; }

class RefusalTest : public EndToEndTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, LeavesTheInstalledLauncherAndNoTransaction) {
  std::unique_ptr<HeldProcess> held;
  GetParam().serve(install_, held);
  HeldProcess launcher(install_.target());
  const std::string token = install_.request(GetParam().operation, launcher);
  const ProcessOutcome outcome = GetParam().operation == std::string("apply")
                                     ? install_.run_apply(token, launcher)
                                     : install_.run_helper(GetParam().operation, token);
  EXPECT_EQ(outcome.exit_code, 1) << outcome.err;
  const auto report = install_.report(token);
  ASSERT_TRUE(report);
  EXPECT_FALSE(report->ok);
  EXPECT_EQ(report->message, GetParam().text);
  EXPECT_EQ(read_file(install_.target()), install_.old_build());
  EXPECT_FALSE(install_.record<update::Transaction>("transaction.json"));
}

INSTANTIATE_TEST_SUITE_P(
    Helper, RefusalTest,
    ::testing::Values(
        Refusal{"replay_of_the_installed_sequence_with_another_build",
                [](ScratchInstall& i, std::unique_ptr<HeldProcess>&) { i.publish_newer(kAppended, i.config().sequence); },
                "check", "Launcher replay refused"},
        Refusal{"rollback_below_the_floor",
                [](ScratchInstall& i, std::unique_ptr<HeldProcess>&) {
                  i.publish_newer(kAppended, i.config().minimum_sequence - 1);
                },
                "check", "Launcher publication below floor"},
        // The compiled-in history is empty, and a fresh publication must carry the current key's
        // signature whatever the history holds.
        Refusal{"publication_signed_by_another_key",
                [](ScratchInstall& i, std::unique_ptr<HeldProcess>&) {
                  PublishedLauncher newer = i.publish_newer(kAppended);
                  newer.signature = SigningKey::generate().sign(newer.publication);
                  i.serve(newer);
                },
                "check", "Launcher signature refused"},
        Refusal{"candidate_whose_hash_differs",
                [](ScratchInstall& i, std::unique_ptr<HeldProcess>&) {
                  PublishedLauncher newer = i.publish_newer(kAppended);
                  newer.executable.back() ^= 1;
                  i.serve(newer);
                },
                "apply", "Launcher candidate hash refused"},
        Refusal{"running_game_client",
                [](ScratchInstall& i, std::unique_ptr<HeldProcess>& held) {
                  // A game client of a version folder, running: held at its start.
                  const fs::path root = i.context().game_root;
                  const fs::path client = launch::client_executable_path(root, "0123456789abcdef0123456789abcdef");
                  fs::create_directories(client.parent_path());
                  fs::copy_file("/usr/bin/true", client);
                  held = std::make_unique<HeldProcess>(client);
                  const launch::Session session{.protocol = 2,
                                                .phase = "started",
                                                .challenge = std::string(32, 'c'),
                                                .active = "0123456789abcdef0123456789abcdef",
                                                .exe = client.string(),
                                                .pid = held->pid(),
                                                .start_time = held->start(),
                                                .release_id = "release-5",
                                                .build_id = "build-5",
                                                .compatibility_id = "compat-1"};
                  ASSERT_TRUE(launch::write_session(root, session, launch::SessionWrite::kFirst));
                },
                "check", "Game is already running"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tarnwhistle::testing
