// The client launch against the fake game client: the acknowledged start, each way a client can
// fail its acknowledgement, the wait's time limit on a hand-driven clock, and the refusals
// before the client is started.
#include "game/launch_game.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "client_version.h"
#include "game/ack_wait.h"
#include "game_fixture.h"
#include "launch/client_lock.h"
#include "launch/session_file.h"
#include "launch/session_rules.h"
#include "platform/lock_probe.h"
#include "platform/process.h"
#include "records/encode_json.h"
#include "safe_fs/safe_fs.h"
#include "support/fake_game_client/fake_client.h"
#include "support/manual_clock.h"
#include "support/result_matchers.h"

namespace tarnwhistle::game {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::tarnwhistle::testing::FailedStartingWith;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;
using ::testing::AnyOf;

// Short pauses on the real clock for the tests that wait for a real client; the time limit
// stays far above any start-up time.
constexpr AckLimits kShort{.poll = 5ms, .timeout = 10s, .confirm = 200ms};

class LaunchGameTest : public GameFixture {
 protected:
  LaunchGameTest() { install(); }

  ~LaunchGameTest() override {
    // Whatever a test started must not outlive it.
    for (const std::uint32_t pid : started_) {
      testing::kill_process(pid);
    }
  }

  [[nodiscard]] const fs::path& root() const { return context_->root; }

  // The client version installed under the current root, committed as generation 1.
  void install(const testing::FakeRelease& release = sample_release()) {
    manifest_ = install_client_version(root(), kClientVersion, release);
    operation_ = operation(GameOperation::kLaunch);
    operation_.commit = Commit{.generation = 1,
                               .active = std::string(kClientVersion),
                               .previous = std::nullopt,
                               .sequence = manifest_.sequence,
                               .manifest_sha256 = "",
                               .release_id = manifest_.release_id,
                               .build_id = manifest_.build_id};
    operation_.generation = 1;
  }

  // A new engine over `root` (the fixture's when empty) on `clock`, with the client installed.
  void use_context(const Clock& clock, const fs::path& root = {}) {
    Context context = base_context();
    context.clock = &clock;
    if (!root.empty()) {
      context.root = root;
    }
    reset_context(std::make_shared<Context>(std::move(context)));
    install();
  }

  Status launch(const AckLimits& limits = kShort) {
    Result<platform::File> lock = safe_fs::open_lock_file(root() / "client.lock");
    EXPECT_THAT(lock, Succeeded());
    if (!lock) {
      return fail("client.lock busy");
    }
    // The client names itself in its report as it starts, also when the launch gives up on it
    // before the session records it.
    const fs::path report = scratch_ / ("client-report-" + std::to_string(++launches_));
    control_.set_report(report);
    Status result = launch_game(operation_, std::move(*lock), manifest_, limits);
    if (const std::optional<testing::FakeClientReport> started = testing::read_report(report)) {
      started_.push_back(started->pid);
    }
    return result;
  }

  [[nodiscard]] std::optional<launch::Session> stored_session() const {
    return cant_fail(launch::read_session(root()));
  }

  [[nodiscard]] std::string stored_phase() const {
    const std::optional<launch::Session> session = stored_session();
    return session ? session->phase : "none";
  }

  // Nobody holds client.lock: the launcher's handle was closed and no client kept one.
  [[nodiscard]] bool lock_free() const {
    return cant_fail(platform::probe_lock(root() / "client.lock")) == platform::LockState::kFree;
  }

  // Ends the client and waits until the system counts it as exited (another process: no clock
  // to drive).
  static void end_client(std::uint32_t pid) {
    const std::optional<platform::Process> process = cant_fail(platform::open_process(pid));
    ASSERT_TRUE(process.has_value());
    testing::kill_process(pid);
    for (int i = 0; i < 1000 && cant_fail(platform::process_running(*process)); ++i) {
      std::this_thread::sleep_for(10ms);
    }
  }

  // Puts a correct acknowledgement of the stored session in place, as a well-behaved client
  // would: whole, under its final name by a rename.
  void acknowledge_stored_session() const {
    const launch::Session session = *stored_session();
    const launch::Ack ack{launch::kProtocol,  session.challenge, session.pid,
                          session.release_id, session.build_id,  session.compatibility_id};
    testing::write_file(root() / "ack.part", cant_fail(records::encode_json(ack)));
    fs::rename(root() / "ack.part", root() / "client-ack.json");
  }

  release::Manifest manifest_;
  Operation operation_;
  testing::FakeClientControl control_;
  std::vector<std::uint32_t> started_;
  int launches_ = 0;
};

TEST_F(LaunchGameTest, AcknowledgedStartLeavesTheClientHoldingTheLock) {
  ASSERT_THAT(launch(), Succeeded());

  const std::optional<launch::Session> session = stored_session();
  ASSERT_TRUE(session.has_value());
  EXPECT_EQ(session->phase, "acknowledged");
  EXPECT_NE(session->pid, 0u);
  EXPECT_NE(session->start_time, launch::kNoStartTime);
  EXPECT_EQ(session->active, kClientVersion);
  EXPECT_EQ(session->build_id, manifest_.build_id);
  EXPECT_EQ(operation_.progress.stage, "started");
  EXPECT_EQ(status().stage, "started");
  EXPECT_FALSE(status().can_cancel);
  // The launcher kept no handle of its own: only the client holds client.lock now.
  EXPECT_THAT(launch::check_lock_retained(root()), Succeeded());
  testing::kill_process(session->pid);
}

TEST_F(LaunchGameTest, AckFaultsEndTheLaunchAtOnceWithTheirRefusal) {
  struct Case {
    const char* mode;
    ::testing::Matcher<const Status&> refusal;
    // The refusal comes from reading the acknowledgement, so the wait was reached. A client
    // that ends or drops its lock right after acknowledging may be caught by any check from the
    // start on.
    bool read_refusal;
  };
  const Case cases[] = {
      {"wrong-challenge", FailedWith("Client ACK identity refused"), true},
      {"wrong-pid", FailedWith("Client ACK identity refused"), true},
      {"old-protocol", FailedWith("Client ACK identity refused"), true},
      // The bounded read refuses an empty and an oversized file before any parse.
      {"empty-ack", FailedWith("Metadata size refused"), true},
      {"oversized-ack", FailedWith("Metadata size refused"), true},
      // The client ends a moment after its acknowledgement; whichever check meets it half-way
      // through ending (its lock and image already gone, its handle not yet signalled), the
      // refusal is its exit.
      {"exit-after-ack", FailedWith("Client process exited or unavailable"), false},
      {"close-lock", FailedWith("Client did not retain inherited lock"), false},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.mode);
    control_.set_modes(test.mode);
    use_context(Clock::real(), scratch_ / test.mode);
    EXPECT_THAT(launch(), test.refusal);
    if (test.read_refusal) {
      // The session stays in "started" for the next operation to archive.
      EXPECT_EQ(stored_phase(), "started");
      EXPECT_EQ(status().stage, "waiting_ack");
    }
  }
}

TEST_F(LaunchGameTest, ClientEndingDuringThePauseAfterItsAckIsRefused) {
  control_.set_modes("no-ack");
  testing::ManualClock clock;
  use_context(clock);
  clock.on_sleep([&](std::size_t sleeps) {
    if (sleeps == 1) {
      acknowledge_stored_session();
    } else if (sleeps == 2) {  // the pause after the accepted acknowledgement
      EXPECT_EQ(clock.slept(), 600ms);
      end_client(stored_session()->pid);
    }
  });

  EXPECT_THAT(launch(AckLimits{}), FailedWith("Client process exited or unavailable"));
  EXPECT_EQ(stored_phase(), "started");
}

TEST_F(LaunchGameTest, LockFreedByAClientOnItsWayOutIsItsExit) {
  // The client drops client.lock and its main thread ends: the lock alone would say "not
  // retained", but the client is exiting, and that is what the launch reports.
  control_.set_modes("no-ack,close-lock-at-start,main-thread-exit");
  control_.set_hold_file(scratch_ / "go");
  control_.set_report(scratch_ / "client-report");
  Result<platform::File> lock = safe_fs::open_lock_file(root() / "client.lock");
  ASSERT_THAT(lock, Succeeded());
  const fs::path executable =
      root() / "versions" / kClientVersion / "payload" / release::kGameExecutable;
  Result<platform::File> opened = safe_fs::open_regular_file(executable);
  ASSERT_THAT(opened, Succeeded());
  const Result<launch::ClientProcess> client = launch::start_client(
      std::move(*lock), executable, *opened, root() / "client-ack.json",
      "0123456789abcdef0123456789abcdef");
  ASSERT_THAT(client, Succeeded());
  started_.push_back(client->pid);
  testing::write_file(scratch_ / "go", "");
  for (int i = 0; i < 1000 && launch::check_lock_retained(root()); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_THAT(launch::check_lock_retained(root()),
              FailedWith("Client did not retain inherited lock"));
  for (int i = 0; i < 1000 && launch::check_client_process(*client); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_THAT(check_client_lock(root(), *client),
              FailedWith("Client process exited or unavailable"));
}

TEST_F(LaunchGameTest, AckNotCompleteWhenFirstSeenIsRefusedWithoutASecondRead) {
  // The client writes the file in place and stops half-way for the rest of the test: the launch
  // reads what is there when the name appears (nothing yet, or the first half) and ends at once.
  // A launch that waited for more, or read again, would end at its time limit instead.
  control_.set_modes("partial-ack");
  EXPECT_THAT(launch(), AnyOf(FailedWith("Metadata size refused"),
                              FailedStartingWith("Strict JSON refused: ")));
  EXPECT_EQ(stored_phase(), "started");
}

TEST_F(LaunchGameTest, ClientThatDropsTheLockAtOnceIsRefused) {
  control_.set_modes("close-lock-at-start,no-ack");
  EXPECT_THAT(launch(), FailedWith("Client did not retain inherited lock"));
  EXPECT_TRUE(lock_free());
}

TEST_F(LaunchGameTest, WaitGivesUpOnceMoreThanTheLimitHasPassed) {
  control_.set_modes("no-ack");
  testing::ManualClock clock;
  use_context(clock);
  clock.on_sleep([&](std::size_t sleeps) {
    if (sleeps == 1) {
      // Waiting, and no longer cancellable.
      EXPECT_EQ(status().stage, "waiting_ack");
      EXPECT_FALSE(status().can_cancel);
    }
  });

  EXPECT_THAT(launch(AckLimits{}), FailedWith("Client ACK timeout"));
  // One look every 100 ms: the look at exactly 20 s still happens, the one after it does not.
  EXPECT_EQ(clock.sleeps(), 201u);
  EXPECT_EQ(clock.slept(), 20100ms);
  EXPECT_EQ(stored_phase(), "started");
}

TEST_F(LaunchGameTest, AckFirstPresentAtTheLimitCountsAndAfterItDoesNot) {
  struct Case {
    const char* name;
    std::size_t ack_after_sleeps;  // one look every 100 ms
    ::testing::Matcher<const Status&> result;
    const char* phase;
  };
  const Case cases[] = {
      {"exactly-20s", 200, Succeeded(), "acknowledged"},
      // Present in the pass at 20.1 s, but that pass is already too late.
      {"after-20s", 201, FailedWith("Client ACK timeout"), "started"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    control_.set_modes("no-ack");
    testing::ManualClock clock;
    use_context(clock, scratch_ / test.name);
    clock.on_sleep([&](std::size_t sleeps) {
      if (sleeps == test.ack_after_sleeps) {
        acknowledge_stored_session();
      }
    });
    EXPECT_THAT(launch(AckLimits{}), test.result);
    EXPECT_EQ(stored_phase(), test.phase);
  }
}

TEST_F(LaunchGameTest, WithoutACommittedGenerationNothingHappens) {
  operation_.commit.reset();
  EXPECT_THAT(launch(), FailedWith("Installation required"));
  EXPECT_EQ(stored_phase(), "none");
  EXPECT_TRUE(lock_free());
}

TEST_F(LaunchGameTest, InstalledIdentityMustMatchTheManifestBeforeAnySession) {
  testing::FakeRelease release = sample_release();
  release.build_id = "build-other";
  install(release);  // the inventory lists this release.json, so the payload check passes

  EXPECT_THAT(launch(), FailedWith("Installed release identity refused"));
  EXPECT_EQ(stored_phase(), "none");
  EXPECT_EQ(status().stage, "integrity");
  EXPECT_TRUE(lock_free());
}

TEST_F(LaunchGameTest, ChangedPayloadIsRefusedBeforeAnySession) {
  testing::write_file(root() / "versions" / kClientVersion / "payload" / "extra.dll", "x");
  EXPECT_THAT(launch(), FailedWith("Unexpected installed file"));
  EXPECT_EQ(stored_phase(), "none");
}

TEST_F(LaunchGameTest, CancelAskedBeforeTheStartWritesNoSession) {
  engine_.shared->cancel = true;
  EXPECT_THAT(launch(), FailedWith("Operation cancelled"));
  EXPECT_EQ(stored_phase(), "none");
  EXPECT_TRUE(lock_free());
}

TEST_F(LaunchGameTest, AbandonedStatusLockStopsTheLaunchWithTheSessionInIntent) {
  engine_.shared->status.poison();
  EXPECT_THAT(launch(), FailedWith("Runtime state unavailable"));
  EXPECT_EQ(stored_phase(), "intent");
  EXPECT_EQ(operation_.progress.stage, "launching");
  EXPECT_TRUE(lock_free());
}

TEST_F(LaunchGameTest, SessionLeftByAnEarlierLaunchFailsTheFirstWrite) {
  launch::Session earlier;
  earlier.protocol = launch::kProtocol;
  earlier.phase = "intent";
  earlier.challenge = "0123456789abcdef0123456789abcdef";
  earlier.active = kClientVersion;
  earlier.exe = launch::client_executable_path(root(), kClientVersion).string();
  earlier.start_time = launch::kNoStartTime;
  earlier.release_id = manifest_.release_id;
  earlier.build_id = manifest_.build_id;
  earlier.compatibility_id = manifest_.compatibility_id;
  ASSERT_THAT(launch::write_session(root(), earlier, launch::SessionWrite::kFirst), Succeeded());

  EXPECT_THAT(launch(), FailedWith("Destination already exists"));
  EXPECT_EQ(stored_session(), earlier);
  EXPECT_TRUE(lock_free());
}

TEST_F(LaunchGameTest, ExecutablePathThatIsNotUtf8IsRefused) {
  use_context(Clock::real(), scratch_ / "game-\xff");

  EXPECT_THAT(launch(), FailedWith("Client path UTF-8 refused"));
  EXPECT_EQ(stored_phase(), "none");
}

TEST(WithdrawCancelPermission, RefusesAnAskedCancelAndOtherwiseClearsThePermission) {
  EngineShared shared;
  (*shared.status.lock())->can_cancel = true;
  shared.cancel = true;
  EXPECT_THAT(withdraw_cancel_permission(shared), FailedWith("Operation cancelled"));
  EXPECT_TRUE((*shared.status.lock())->can_cancel);

  shared.cancel = false;
  EXPECT_THAT(withdraw_cancel_permission(shared), Succeeded());
  EXPECT_FALSE((*shared.status.lock())->can_cancel);

  shared.status.poison();
  EXPECT_THAT(withdraw_cancel_permission(shared), FailedWith("Runtime state unavailable"));
}

}  // namespace
}  // namespace tarnwhistle::game
