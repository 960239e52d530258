// The helper's wait for its parent launcher to exit.
#include "update/parent_exit.h"

#include <gtest/gtest.h>

#include <signal.h>

#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "support/test_child/test_child.h"
#include "update_windows/process_start.h"

namespace tarnwhistle::update_core {
namespace {

using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;

TEST(WaitParentExitTest, WaitsForTheRecordedParentOnly) {
  const testing::TempDir temp;
  const auto launcher = testing::install_test_child(temp / "app/TarnwhistleLauncher.exe");
  const auto go = temp / "go";
  auto parent = update_windows::spawn_launcher_process(
      launcher, {"--wait-file=" + go.string()}, 0);
  ASSERT_THAT(parent, Succeeded());
  update::Transaction transaction;
  transaction.parent_pid = parent->pid;
  transaction.parent_start = parent->start;
  transaction.target = launcher.string();

  // Still running at the end of the wait: a time-out, and the parent runs on.
  EXPECT_THAT(wait_parent_exit(transaction, std::chrono::milliseconds(20)),
              FailedWith("Launcher process exit timeout"));
  EXPECT_EQ(update_windows::process_running(parent->handle), true);
  // Another start time names another process: refused, never waited for.
  update::Transaction reused = transaction;
  reused.parent_start = "0000000000000000";
  EXPECT_THAT(wait_parent_exit(reused), FailedWith("Launcher process time mismatch"));
  update::Transaction malformed = transaction;
  malformed.parent_start = "0";
  EXPECT_THAT(wait_parent_exit(malformed), FailedWith("Launcher process identity malformed"));

  // The parent exits while the helper waits with the full limit.
  testing::write_file(go, "");
  EXPECT_THAT(wait_parent_exit(transaction), Succeeded());
  // Gone (reaped) parents end the wait at once.
  parent->handle.close();
  EXPECT_THAT(wait_parent_exit(transaction, std::chrono::milliseconds(0)), Succeeded());
}

}  // namespace
}  // namespace tarnwhistle::update_core
