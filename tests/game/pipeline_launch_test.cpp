// The launch operation end to end with the real client launch and the fake game client: install,
// start, acknowledgement, the launcher's exit, and the next operation that finds the client still
// holding its lock and archives the session once it has ended.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "game/status.h"
#include "launch/session_file.h"
#include "support/fake_game_client/fake_client.h"
#include "support/manual_clock.h"
#include "support/result_matchers.h"
#include "pipeline_fixture.h"

namespace tarnwhistle::testing {
namespace {

using game::GameOperation;

class PipelineLaunchTest : public PipelineTest {
 protected:
  PipelineLaunchTest() {
    steps_ = game::default_pipeline_steps();
    // The fake client's own bytes and identity make up the published payload.
    const FakeRelease identity{"release-5", "build-5", "compat-1"};
    const std::filesystem::path payload = scratch_ / "fake-payload";
    install_fake_client(payload, identity);
    plan_ = release_plan(5, "release-5", "build-5", "1.5.0");
    plan_.files = {{"Tarnwhistle.exe", read_file(payload / "Tarnwhistle.exe")},
                   {"release.json", read_file(payload / "release.json")}};
  }

  ~PipelineLaunchTest() override {
    if (auto session = launch::read_session(root()); session && *session && (*session)->pid != 0) {
      kill_process((*session)->pid);
    }
  }

  ReleasePlan plan_;
  FakeClientControl control_;
};

TEST_F(PipelineLaunchTest, LaunchInstallsStartsTheClientAndEndsTheLauncher) {
  publish(plan_);
  std::vector<int> exits;
  **shared_->app_handle.lock() = [&](int code) { exits.push_back(code); };

  run_worker(GameOperation::kLaunch);
  const game::OperationStatus shown = status();
  EXPECT_EQ(shown.state, "ready") << shown.message;
  EXPECT_EQ(shown.stage, "started");
  EXPECT_EQ(shown.message, "Jeu démarré.");
  EXPECT_FALSE(shown.can_cancel);
  EXPECT_THAT(exits, ::testing::ElementsAre(0));
  auto session = launch::read_session(root());
  ASSERT_THAT(session, Succeeded());
  ASSERT_TRUE(session->has_value());
  EXPECT_EQ((*session)->phase, "acknowledged");

  // While the client runs it holds client.lock: the next operation stops while locking.
  run_worker(GameOperation::kVerify);
  EXPECT_EQ(status().state, "error");
  EXPECT_EQ(status().stage, "locking");
  EXPECT_EQ(status().message, "Une autre opération ou session client bloque la mise à jour.");

  // Once it has ended, the session is archived with its acknowledgement.
  kill_process((*session)->pid);
  RunResult verified = run(GameOperation::kVerify);
  for (int attempt = 0; !verified.result && attempt < 200; ++attempt) {
    // The killed client's lock is released when the kernel has reaped it.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    verified = run(GameOperation::kVerify);
  }
  ASSERT_THAT(verified.result, Succeeded());
  EXPECT_FALSE(std::filesystem::exists(root() / "client-session.json"));
  EXPECT_TRUE(std::filesystem::exists(root() / "client-session.previous.json"));
}

TEST_F(PipelineLaunchTest, AClientThatNeverAcknowledgesEndsWaitingAndKeepsItsSession) {
  publish(plan_);
  control_.set_modes("no-ack");
  // The 20 s limit passes on a clock that moves only when the launch pauses.
  ManualClock clock;
  context_->clock = &clock;
  bool exited = false;
  **shared_->app_handle.lock() = [&](int) { exited = true; };
  run_worker(GameOperation::kLaunch);
  EXPECT_EQ(status().state, "error");
  EXPECT_EQ(status().stage, "waiting_ack");
  EXPECT_EQ(status().message,
            "Le démarrage du jeu n’a pas été confirmé. La session est conservée pour diagnostic.");
  EXPECT_FALSE(exited);
  EXPECT_TRUE(std::filesystem::exists(root() / "client-session.json"));
}

}  // namespace
}  // namespace tarnwhistle::testing
