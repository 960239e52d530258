#include "game/pipeline.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "game/commit_chain.h"
#include "game/operation_worker.h"
#include "game/paths.h"
#include "launch/session_file.h"
#include "launch/session_rules.h"
#include "release/check.h"
#include "support/release_fixture.h"
#include "support/zip_builder.h"
#include "pipeline_fixture.h"
#include "test_context.h"

namespace tarnwhistle::testing {

std::unique_ptr<SigningKey> PipelineTest::key_;

std::vector<std::string> entry_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

void PipelineTest::SetUpTestSuite() { key_ = std::make_unique<SigningKey>(SigningKey::generate()); }
void PipelineTest::TearDownTestSuite() { key_.reset(); }
void PipelineTest::sign_releases_with(SigningKey key) {
  key_ = std::make_unique<SigningKey>(std::move(key));
}

PipelineTest::PipelineTest() : root_(scratch_ / "game") {
  context_ = make_test_context(
      key(), root_, make_test_client(server_.ca_file().string(), server_.connect_to()));
  shared_ = std::make_shared<game::EngineShared>();
  steps_ = game::default_pipeline_steps();
  steps_.launch = [this](game::Operation& operation, platform::File lock,
                         const release::Manifest&) -> Status {
    ++launches_;
    launched_active_ = operation.commit ? std::optional(operation.commit->active) : std::nullopt;
    lock.close();
    game::set_stage(operation, game::stage::kStarted);
    return {};
  };
}

PublishedRelease PipelineTest::publish(const ReleasePlan& plan) {
  PublishedRelease published = build_release(key(), plan);
  server_.set("/updates/game/desktop/manifest.json", Reply::ok(published.manifest_bytes));
  server_.set("/updates/game/desktop/manifest.sig", Reply::ok(published.signature));
  server_.set(published.archive_path, Reply::ok(published.archive));
  return published;
}

RunResult PipelineTest::run(game::GameOperation kind) {
  game::Operation operation = game::new_operation(context_, shared_, kind);
  Status result = game::run_operation(operation, kind, steps_);
  return RunResult{std::move(result), operation.progress, operation.commit, operation.generation};
}

void PipelineTest::run_worker(game::GameOperation kind) {
  game::run_operation_worker(game::WorkerInput{context_, shared_, kind}, steps_);
}

launch::Session PipelineTest::plant_session(const std::string& active,
                                            const std::string& challenge) {
  const launch::Session session{.protocol = 2,
                                .phase = "intent",
                                .challenge = challenge,
                                .active = active,
                                .exe = launch::client_executable_path(root_, active).string(),
                                .pid = 0,
                                .start_time = "0000000000000000",
                                .release_id = "release-5",
                                .build_id = "build-5",
                                .compatibility_id = "compat-1"};
  if (!launch::write_session(root_, session, launch::SessionWrite::kFirst)) {
    throw std::runtime_error("cannot write the session");
  }
  write_file(root_ / "client-ack.json", "ack bytes");
  return session;
}

game::OperationStatus PipelineTest::status() {
  auto access = shared_->status.lock();
  if (!access) {
    throw std::runtime_error("status lock abandoned");
  }
  return **access;
}

std::filesystem::path PipelineTest::active_version() {
  game::Operation operation = game::new_operation(
      context_, std::make_shared<game::EngineShared>(), game::GameOperation::kVerify);
  if (Status loaded = game::load_commit_chain(operation); !loaded || !operation.commit) {
    throw std::runtime_error("no active version");
  }
  return root_ / "versions" / operation.commit->active;
}

}  // namespace tarnwhistle::testing
