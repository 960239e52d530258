// The worker's outcome: state and French message by outcome and last stage, the publication
// under the status lock, a fatal error kept inside the operation, and the exit after a launch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "game/operation_worker.h"
#include "game/outcome_messages.h"
#include "game/status.h"
#include "support/result_matchers.h"
#include "pipeline_fixture.h"

namespace tarnwhistle::testing {
namespace {

using game::Ending;
using game::GameOperation;

constexpr std::string_view kTrustMessage =
    "Publication ou confiance refusée. Vérifiez la distribution du launcher.";
constexpr std::string_view kNetworkMessage =
    "Connexion ou téléchargement refusé. Réessayez après avoir vérifié la connexion.";
constexpr std::string_view kLaunchMessage =
    "Le démarrage du jeu n’a pas été confirmé. La session est conservée pour diagnostic.";
constexpr std::string_view kOtherMessage =
    "Opération refusée. Les fichiers et l’historique sont conservés pour diagnostic.";

TEST(OutcomeMessagesTest, ErrorMessageFollowsTheLastStage) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"initializing", kOtherMessage},
      {"trust", kTrustMessage},
      {"locking", "Une autre opération ou session client bloque la mise à jour."},
      {"recovering", "Historique d’installation incohérent. Conservez les fichiers pour diagnostic."},
      {"integrity", "Fichiers absents ou modifiés. Une réparation est nécessaire."},
      {"manifest", kNetworkMessage},
      {"signature", kNetworkMessage},
      {"validating", kTrustMessage},
      {"space", "Espace disque insuffisant ou inaccessible."},
      {"archive", kNetworkMessage},
      {"extracting", kOtherMessage},
      {"finalizing", kOtherMessage},
      {"committing", kOtherMessage},
      {"ready", kOtherMessage},
      {"launching", kLaunchMessage},
      {"waiting_ack", kLaunchMessage},
      {"started", kOtherMessage},
      {"Trust", kOtherMessage},
  };
  for (const auto& [stage, message] : cases) {
    for (Ending ending : {Ending::kFailed, Ending::kFatal}) {
      const game::Outcome outcome =
          game::choose_outcome(GameOperation::kInstall, ending, "Some refusal", stage);
      EXPECT_EQ(outcome.state, "error") << stage;
      EXPECT_EQ(outcome.message, message) << stage;
    }
  }
}

TEST(OutcomeMessagesTest, SuccessAndCancellation) {
  for (GameOperation kind :
       {GameOperation::kInstall, GameOperation::kVerify, GameOperation::kRepair}) {
    const game::Outcome outcome = game::choose_outcome(kind, Ending::kSucceeded, "", "ready");
    EXPECT_EQ(outcome.state, "ready");
    EXPECT_EQ(outcome.message, "Installation vérifiée.");
  }
  const game::Outcome launched =
      game::choose_outcome(GameOperation::kLaunch, Ending::kSucceeded, "", "started");
  EXPECT_EQ(launched.message, "Jeu démarré.");

  const game::Outcome cancelled = game::choose_outcome(GameOperation::kRepair, Ending::kFailed,
                                                       "Operation cancelled", "archive");
  EXPECT_EQ(cancelled.state, "cancelled");
  EXPECT_EQ(cancelled.message, "Opération annulée. Les fichiers et l’historique sont conservés.");
  EXPECT_NE(cancelled.message.find("l\xE2\x80\x99historique"), std::string_view::npos)
      << "the apostrophe is U+2019";
  // Only the exact text is a cancellation.
  for (std::string_view text : {"Operation cancelled.", "operation cancelled", "Operation"}) {
    EXPECT_EQ(game::choose_outcome(GameOperation::kInstall, Ending::kFailed, text, "archive").state,
              "error");
  }
}

using WorkerTest = PipelineTest;

TEST_F(WorkerTest, PublishesASuccessfulInstallInOneStep) {
  publish({});
  run_worker(GameOperation::kInstall);
  const game::OperationStatus shown = status();
  EXPECT_EQ(shown.state, "ready");
  EXPECT_EQ(shown.stage, "ready");
  EXPECT_EQ(shown.message, "Installation vérifiée.");
  EXPECT_EQ(shown.installed_version, "1.5.0");
  EXPECT_EQ(shown.available_version, "1.5.0");
  EXPECT_FALSE(shown.busy);
  EXPECT_FALSE(shown.can_cancel);

  run_worker(GameOperation::kVerify);
  EXPECT_EQ(status().message, "Installation vérifiée.");
  EXPECT_EQ(status().available_version, std::nullopt);
}

TEST_F(WorkerTest, DownloadAndHashFailuresShowTheConnectionMessage) {
  PublishedRelease release = publish({});
  Reply missing;
  missing.status = 404;
  server_.set("/updates/game/desktop/manifest.sig", missing);
  run_worker(GameOperation::kInstall);
  EXPECT_EQ(status().state, "error");
  EXPECT_EQ(status().stage, "signature");
  EXPECT_EQ(status().message, kNetworkMessage);

  publish({});
  std::string tampered = release.archive;
  tampered.back() ^= 1;
  server_.set(release.archive_path, Reply::ok(tampered));
  run_worker(GameOperation::kInstall);
  EXPECT_EQ(status().stage, "archive");
  EXPECT_EQ(status().message, kNetworkMessage);
}

TEST_F(WorkerTest, VerifyWithNothingInstalledShowsTheHistoryMessage) {
  run_worker(GameOperation::kVerify);
  EXPECT_EQ(status().state, "error");
  EXPECT_EQ(status().stage, "recovering");
  EXPECT_EQ(status().message,
            "Historique d’installation incohérent. Conservez les fichiers pour diagnostic.");
}

TEST_F(WorkerTest, AFatalErrorBecomesAnErrorOfItsStageAndReleasesTheLocks) {
  publish({});
  steps_.free_space = [](const std::filesystem::path&) -> Result<std::uint64_t> {
    throw std::runtime_error("fatal");
  };
  run_worker(GameOperation::kInstall);
  EXPECT_EQ(status().state, "error");
  EXPECT_EQ(status().stage, "space");
  EXPECT_EQ(status().message, "Espace disque insuffisant ou inaccessible.");
  EXPECT_FALSE(status().busy);

  // The lock files were closed as the error left the pipeline.
  steps_ = game::default_pipeline_steps();
  run_worker(GameOperation::kInstall);
  EXPECT_EQ(status().state, "ready");
}

TEST_F(WorkerTest, ASuccessfulLaunchExitsOnlyAfterPublishing) {
  publish({});
  std::vector<int> exits;
  std::optional<game::OperationStatus> seen_at_exit;
  {
    auto slot = shared_->app_handle.lock();
    ASSERT_TRUE(slot.has_value());
    **slot = [&](int code) {
      exits.push_back(code);
      seen_at_exit = status();
    };
  }
  run_worker(GameOperation::kLaunch);
  EXPECT_THAT(exits, ::testing::ElementsAre(0));
  ASSERT_TRUE(seen_at_exit.has_value());
  EXPECT_EQ(seen_at_exit->state, "ready");
  EXPECT_EQ(seen_at_exit->stage, "started");
  EXPECT_EQ(seen_at_exit->message, "Jeu démarré.");

  // Install and failed launches never end the application.
  run_worker(GameOperation::kInstall);
  steps_.launch = [](game::Operation& operation, platform::File, const release::Manifest&) {
    game::set_stage(operation, game::stage::kWaitingAck);
    return Status(fail("Client ACK timeout"));
  };
  run_worker(GameOperation::kLaunch);
  EXPECT_EQ(status().state, "error");
  EXPECT_EQ(status().message, kLaunchMessage);
  EXPECT_THAT(exits, ::testing::ElementsAre(0));
}

TEST_F(WorkerTest, ACancelAfterTheLastCancellationPointKeepsTheOutcome) {
  publish({});
  steps_.launch = [this](game::Operation& operation, platform::File, const release::Manifest&) {
    shared_->cancel = true;
    game::set_stage(operation, game::stage::kStarted);
    return Status{};
  };
  run_worker(GameOperation::kLaunch);
  EXPECT_EQ(status().state, "ready");
  EXPECT_EQ(status().message, "Jeu démarré.");
  EXPECT_TRUE(shared_->cancel.load()) << "the flag keeps its value until the next start";
}

TEST_F(WorkerTest, TheThreadRoutineRunsTheWorkerWithTheProductionSteps) {
  std::thread thread(game::operation_thread_main,
                     game::WorkerInput{context_, shared_, GameOperation::kVerify});
  thread.join();
  EXPECT_EQ(status().state, "error");
  EXPECT_EQ(status().stage, "recovering");
  EXPECT_FALSE(status().busy);
}

TEST_F(WorkerTest, AnAbandonedStatusLockPublishesNothing) {
  publish({});
  shared_->status.poison();
  bool exited = false;
  {
    auto slot = shared_->app_handle.lock();
    **slot = [&](int) { exited = true; };
  }
  run_worker(GameOperation::kLaunch);
  EXPECT_FALSE(shared_->status.lock().has_value());
  // The operation itself went on: the release is installed.
  EXPECT_THAT(entry_names(root() / "state"), ::testing::ElementsAre("0000000000000001.json"));
  EXPECT_TRUE(exited);
}

}  // namespace
}  // namespace tarnwhistle::testing
