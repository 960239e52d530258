// A game root served by the in-process HTTPS test server: signed test releases published on it
// and game operations run against it, for the pipeline's end-to-end tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "game/engine.h"
#include "game/operation.h"
#include "game/pipeline.h"
#include "launch/session_types.h"
#include "release/manifest_types.h"
#include "support/release_builder.h"
#include "support/signing_kit.h"
#include "support/temp_dir.h"
#include "support/tls_server.h"

namespace tarnwhistle::testing {

// How one run ended, with what it left in its operation.
struct RunResult {
  Status result;
  game::Progress progress;
  std::optional<game::Commit> commit;
  std::uint64_t generation = 0;
};

// Sorted names of a folder's entries; empty when the folder does not exist.
[[nodiscard]] std::vector<std::string> entry_names(const std::filesystem::path& folder);

class PipelineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  PipelineTest();

  // Makes `plan` the server's current release.
  PublishedRelease publish(const ReleasePlan& plan);
  // Runs one operation directly through the pipeline with `steps`.
  RunResult run(game::GameOperation kind);
  // Runs one operation through the worker, as the dispatcher's thread would.
  void run_worker(game::GameOperation kind);
  // Writes the intent session of a last launch of `active` (release-5, build-5, compat-1) and a
  // client-ack.json, as a finished launch leaves them for the next operation to archive.
  launch::Session plant_session(const std::string& active,
                                const std::string& challenge = std::string(32, 'c'));
  [[nodiscard]] game::OperationStatus status();
  // The version folder of the latest generation, from a fresh chain load.
  [[nodiscard]] std::filesystem::path active_version();

  [[nodiscard]] const std::filesystem::path& root() const { return root_; }

  static const SigningKey& key() { return *key_; }
  // Signs the suite's releases with `key` instead of the key made for the suite: for a suite whose
  // releases the test flavour's compiled-in trust must accept, from its own SetUpTestSuite.
  static void sign_releases_with(SigningKey key);

  TlsTestServer server_;
  TempDir scratch_;
  std::filesystem::path root_;
  std::shared_ptr<game::Context> context_;
  std::shared_ptr<game::EngineShared> shared_;
  game::PipelineSteps steps_;
  // What the stand-in launch received.
  int launches_ = 0;
  std::optional<std::string> launched_active_;

 private:
  static std::unique_ptr<SigningKey> key_;
};

}  // namespace tarnwhistle::testing
