#include "game/pipeline.h"

#include <algorithm>
#include <stdexcept>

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

ReleasePlan release_plan(std::uint64_t sequence, std::string release_id, std::string build_id,
                         std::string version) {
  ReleasePlan plan;
  plan.sequence = sequence;
  plan.release_id = std::move(release_id);
  plan.build_id = std::move(build_id);
  plan.version = std::move(version);
  return plan;
}

PublishedRelease build_release(const SigningKey& key, const ReleasePlan& plan) {
  std::vector<std::pair<std::string, std::string>> files = plan.files;
  if (files.empty()) {
    files = {{"Tarnwhistle.exe", fmt::format("game client {}", plan.build_id)},
             {"data/a.bin", std::string(70'000, static_cast<char>('a' + plan.sequence % 26))},
             {"release.json",
              fmt::format(R"({{"release_id":"{}","build_id":"{}","compatibility_id":"{}"}})",
                          plan.release_id, plan.build_id, plan.compatibility_id)}};
  }
  ZipBuilder zip;
  for (const auto& [path, content] : files) {
    zip.add(path, content);
  }
  PublishedRelease published;
  published.archive = zip.build();
  published.archive_path = fmt::format("/files/{}-{}/client.zip", plan.sequence, plan.build_id);

  release::Manifest manifest = sample_manifest();
  manifest.sequence = plan.sequence;
  manifest.release_id = plan.release_id;
  manifest.build_id = plan.build_id;
  manifest.version = plan.version;
  manifest.compatibility_id = plan.compatibility_id;
  manifest.archive = {std::string(kTestOrigin) + published.archive_path, published.archive.size(),
                      release::sha256_hex(published.archive)};
  manifest.files = zip.inventory();
  SignedManifest signed_manifest = sign_manifest(key, manifest);
  published.manifest = std::move(manifest);
  published.manifest_bytes = std::move(signed_manifest.manifest);
  published.signature = std::move(signed_manifest.signature);
  return published;
}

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
