// The crash tests' fixture: a child process runs one game operation on the test game root with a
// fault point armed and is killed there, then the test runs the next operations in process.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "game/operation.h"
#include "support/run_process.h"
#include "pipeline_fixture.h"

namespace tarnwhistle::testing {

class CrashChildTest : public PipelineTest {
 protected:
  // What the child printed, from <root>.child.log.
  [[nodiscard]] std::string child_log() const;

  // Runs the crash child on the game root: an install, a repair or a launch by `kind`, killed at
  // the `occurrence`-th arrival at `point` ("launch_wait" for the acknowledgement wait). `env`
  // is the child's whole environment, which a started game client inherits.
  ProcessOutcome run_child(std::string_view point, int occurrence,
                           game::GameOperation kind = game::GameOperation::kInstall,
                           const std::map<std::string, std::string>& env = {});

  // Publishes release 5 (release-5, build-5, compat-1) whose payload is the fake game client.
  void publish_fake_client_release();

  // Runs `kind` until it is no longer refused for a client.lock that a game client ended with
  // SIGKILL still held: the lock goes once the kernel has closed the client's descriptors, which
  // the test cannot wait for directly. Gives the last run.
  RunResult run_once_client_gone(game::GameOperation kind);
};

}  // namespace tarnwhistle::testing
