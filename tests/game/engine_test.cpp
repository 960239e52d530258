// The engine's status record and the four small steps of an operation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "game/operation.h"
#include "game_fixture.h"
#include "support/result_matchers.h"

namespace tarnwhistle::game {
namespace {

using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;

using EngineTest = GameFixture;

TEST_F(EngineTest, FreshEngineIsIdle) {
  const OperationStatus fresh = status();
  EXPECT_EQ(fresh.state, "idle");
  EXPECT_EQ(fresh.stage, "initializing");
  EXPECT_EQ(fresh.message, "Aucune opération en cours.");
  EXPECT_EQ(fresh.installed_version, std::nullopt);
  EXPECT_EQ(fresh.available_version, std::nullopt);
  EXPECT_EQ(fresh.downloaded, 0u);
  EXPECT_EQ(fresh.total, 0u);
  EXPECT_FALSE(fresh.busy);
  EXPECT_FALSE(fresh.can_cancel);
  EXPECT_FALSE(engine_.shared->cancel.load());
  EXPECT_FALSE(engine_.shared->app_handle.lock().value()->has_value());

  const Progress progress = new_progress(GameOperation::kRepair);
  EXPECT_EQ(progress.stage, "initializing");
  EXPECT_EQ(progress.kind, GameOperation::kRepair);
  EXPECT_EQ(progress.installed_sequence, std::nullopt);
  EXPECT_EQ(progress.active, std::nullopt);
}

TEST_F(EngineTest, StageChangeResetsBytesAndRepublishesVersions) {
  Operation op = operation();
  set_stage(op, stage::kManifest);
  report_progress(op, 700, 1000);
  EXPECT_EQ(status().downloaded, 700u);
  EXPECT_EQ(status().total, 1000u);

  // A version learned during one step shows at the next stage change, not before.
  op.progress.available_version = "1.2.3";
  EXPECT_EQ(status().available_version, std::nullopt);
  set_stage(op, stage::kSignature);
  const OperationStatus next = status();
  EXPECT_EQ(next.stage, "signature");
  EXPECT_EQ(next.downloaded, 0u);
  EXPECT_EQ(next.total, 0u);
  EXPECT_EQ(next.available_version, "1.2.3");
  EXPECT_EQ(next.installed_version, std::nullopt);
  EXPECT_EQ(op.progress.stage, "signature");
}

TEST_F(EngineTest, AbandonedStatusLockIsSkippedButProgressStillMoves) {
  Operation op = operation();
  try {
    auto access = engine_.shared->status.lock();
    throw std::runtime_error("fatal while holding the status lock");
  } catch (const std::runtime_error&) {
  }
  ASSERT_FALSE(engine_.shared->status.lock().has_value());
  set_stage(op, stage::kArchive);
  report_progress(op, 1, 2);
  EXPECT_EQ(op.progress.stage, "archive");
}

TEST_F(EngineTest, CancellationIsTheFlagAlone) {
  const Operation op = operation();
  EXPECT_THAT(check_cancelled(op), Succeeded());
  engine_.shared->cancel = true;
  EXPECT_THAT(check_cancelled(op), FailedWith("Operation cancelled"));
  // Status and stage do not matter: the flag stays until the next start resets it.
  auto access = engine_.shared->status.lock();
  (*access)->state = "ready";
  access.reset();
  EXPECT_THAT(check_cancelled(*engine_.shared), FailedWith("Operation cancelled"));
}

}  // namespace
}  // namespace tarnwhistle::game
