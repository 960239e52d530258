// The page's commands through the dispatcher, against the real game status and update status
// and fake workers: command selection, the argument forms, the start, cancel and update
// commands, the snapshots' exact JSON, the worker-thread commands and the set-up hook.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <future>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "game/engine.h"
#include "main/answers.h"
#include "main/app_workers.h"
#include "main/dispatcher.h"
#include "main/update_status.h"
#include "news/cache.h"
#include "news/service.h"
#include "news/snapshot.h"
#include "shell/app_core.h"
#include "support/release_fixture.h"
#include "support/scoped_env.h"
#include "support/signing_kit.h"
#include "support/temp_dir.h"

namespace tarnwhistle::main {
namespace {

// The fake thread starter fails with this text. Later tests expect it to reappear inside the game
// and update refusal messages.
constexpr std::string_view kStartFailure = "Resource temporarily unavailable (os error 11)";

// What one call was answered with, or nothing while it is unanswered.
struct Answer {
  // The responder may run on a worker thread (see the detached-thread test), so value is written
  // and read under this mutex.
  std::mutex mutex;
  // Stays empty until the responder runs; text() then shows "<unanswered>".
  std::optional<shell::InvokeAnswer> value;
};

// One key for every test: generating one is slow and its value does not matter here.
const release::Trust& trust() {
  // A function-local static, so the key is made once and shared by every test in the process.
  static const testing::SigningKey key = testing::SigningKey::generate();
  static const release::Trust value = testing::test_trust(key);
  return value;
}

// Builds a real game engine and a real update engine under a temporary directory and stores both
// in core_'s states by type. The fake workers queue thread bodies in pending_ instead of running
// them, so each test decides when a worker runs and can see what the main thread answered before
// it.
class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() {
    // The engine has no HTTP client, so nothing here can reach the network. Its root is
    // temp_/game, which the update engine also uses as its game root.
    game_ = std::make_shared<game::Engine>(game::new_engine(std::make_shared<game::Context>(
        game::Context{.trust = trust(), .root = temp_ / "game", .client = nullptr, .limits = {},
                      .clock = &Clock::real()})));
    // The update status starts null and is filled in just below, once the bootstrap directory
    // exists.
    update_ = std::make_shared<update::Engine>(update::Engine{
        .context = update::Context{.config = {.trust = trust(), .update = {}},
                                   .bootstrap = temp_ / "bootstrap",
                                   .game_root = temp_ / "game",
                                   .client = nullptr},
        .crash = {},
        .fault = {},
        .token = std::nullopt,
        .status = nullptr,
        .ready_proof = nullptr});
    // The transaction file lives under this directory. Tests that need the transaction check
    // itself to fail replace it with a symlink.
    std::filesystem::create_directories(update_->context.bootstrap);
    update_->status = std::make_shared<Guarded<update::UpdateStatus>>(
        update::UpdateStatus{.app_handle = std::nullopt, .shown = initial_update_status()});
    core_->states[typeid(game::Engine)] = game_;
    core_->states[typeid(update::Engine)] = update_;

    // Either fails with kStartFailure while refuse_threads_ is set, or queues the body and reports
    // success. The body then runs only in run_threads().
    workers_.start_thread = [this](std::function<void()> body) -> Status {
      if (refuse_threads_) {
        return fail(kStartFailure);
      }
      pending_.push_back(std::move(body));
      return {};
    };
    workers_.game_worker = [this](game::WorkerInput input) { game_inputs_.push_back(input.kind); };
    // The engine arrives by value; the check proves that the copy still points at the fixture's
    // status, so anything the worker writes is seen by later snapshots.
    workers_.update_worker = [this](update::Engine engine, UpdateOperation operation) {
      update_inputs_.push_back(operation);
      EXPECT_EQ(engine.status, update_->status);  // the copy shares the status
    };
    // Answers at once with a fixed cache snapshot, unless a test swaps in the application's real
    // worker.
    workers_.news_snapshot = [](const shell::AppHandle&,
                                std::function<void(Result<std::string>)> answer) {
      answer(std::string(R"({"source":"cache"})"));
    };
    // Forwards to refresh_ and acknowledge_ so each case can replace the outcome, including one
    // that throws.
    workers_.refresh_news = [this](const shell::AppHandle&) -> Result<std::string> {
      return refresh_();
    };
    workers_.acknowledge_ready = [this](update::Engine) -> Status { return acknowledge_(); };
  }

  // The guarded lock() returns nothing for a poisoned guard, so a slot a test poisoned is skipped
  // rather than touched.
  ~DispatcherTest() override {
    // The set-up hook's handles point back at the application.
    if (auto slot = game_->shared->app_handle.lock()) **slot = std::nullopt;
    if (auto status = update_->status->lock()) (*status)->app_handle = std::nullopt;
  }

  // Calls the command as the page would; gives the call's answer record.
  std::shared_ptr<Answer> call(std::string command, std::string args = "{}",
                               bool* handled = nullptr) {
    // Shared with the responder so the record outlives this call; a worker may answer long after
    // call() returns.
    auto answer = std::make_shared<Answer>();
    shell::InvokeResponder responder(command, [answer](shell::InvokeAnswer value) {
      std::lock_guard<std::mutex> guard(answer->mutex);
      answer->value = std::move(value);
    });
    shell::Invoke invoke{.command = std::move(command),
                         .args_json = std::move(args),
                         .window_label = "main",
                         .webview_label = "main",
                         .app = shell::AppHandle(core_),
                         .responder = std::move(responder)};
    // dispatch_invoke returns whether it recognised the command. An unrecognised command is left
    // unanswered here.
    const bool result = dispatch_invoke(invoke, workers_);
    if (handled != nullptr) *handled = result;
    return answer;
  }

  // The answer's text: the JSON value, or "refused: " and the refusal.
  static std::string text(const std::shared_ptr<Answer>& answer) {
    std::lock_guard<std::mutex> guard(answer->mutex);
    if (!answer->value) return "<unanswered>";
    // A refusal gets the prefix so one string comparison checks both the outcome and the payload.
    return answer->value->ok ? answer->value->payload : "refused: " + answer->value->payload;
  }

  // Reads the answer immediately, so it suits only commands answered on the main thread. Worker
  // commands would show "<unanswered>".
  std::string run(std::string command, std::string args = "{}") {
    return text(call(std::move(command), std::move(args)));
  }

  // Runs the bodies the fake thread starter was given, as their threads would.
  void run_threads() {
    // Runs the bodies first-in first-out. The loop checks the queue again after each body, so a
    // body that queues another also gets run.
    while (!pending_.empty()) {
      auto body = std::move(pending_.front());
      pending_.pop_front();
      body();
    }
  }

  game::OperationStatus game_status() { return **game_->shared->status.lock(); }
  update::StatusFields update_status() { return (*update_->status->lock())->shown; }
  // The change is applied under the status lock, to the fields the update snapshot shows.
  void set_update(const std::function<void(update::StatusFields&)>& change) {
    change((*update_->status->lock())->shown);
  }
  // The tests use the presence of this file, with any content, to stand for an update transaction
  // still in progress.
  void write_transaction() { testing::write_file(transaction_file(update_->context), "{}"); }

  testing::TempDir temp_;
  std::shared_ptr<shell::AppCore> core_ = std::make_shared<shell::AppCore>();
  std::shared_ptr<game::Engine> game_;
  std::shared_ptr<update::Engine> update_;
  Workers workers_;
  bool refuse_threads_ = false;
  // A deque, so bodies run in the order their threads were started.
  std::deque<std::function<void()>> pending_;
  std::vector<game::GameOperation> game_inputs_;
  std::vector<UpdateOperation> update_inputs_;
  // The defaults succeed; the worker-command cases replace them one by one.
  std::function<Result<std::string>()> refresh_ = [] { return std::string("{}"); };
  std::function<Status()> acknowledge_ = [] { return Status{}; };
};

// The exact answer for an untouched fixture: every capability true and the game idle. The
// comparison is byte for byte, so key order, escaping and the French text all count.
constexpr std::string_view kFreshLauncherSnapshot =
    R"({"appVersion":"2.1.0","platform":"linux","configuration":{"state":"production",)"
    R"("message":"Distribution publique configurée : téléchargements HTTPS et publications )"
    R"(signées."},"capabilities":{"install":true,"repair":true,"launch":true,"verify":true},)"
    R"("game":{"state":"idle","stage":"initializing","message":"Aucune opération en cours.",)"
    R"("installedVersion":null,"availableVersion":null,"downloaded":0,"total":0,"busy":false,)"
    R"("canCancel":false}})";

// canApply starts false, so an apply is refused until a check has found a version.
constexpr std::string_view kFreshUpdateSnapshot =
    R"({"state":"idle","stage":"idle","message":"Mise à jour du launcher configurée.",)"
    R"("installedVersion":"2.1.0","availableVersion":null,"downloaded":0,"total":0,)"
    R"("busy":false,"canCheck":true,"canApply":false})";

constexpr std::string_view kAccepted = R"({"accepted":true})";

// Only six names are listed as handled. The two start commands need an operation argument and are
// covered in their own tests.
TEST_F(DispatcherTest, SelectsExactlyTheEightCommandsByName) {
  struct Case {
    std::string name;
    bool handled;
  };
  // Matching is exact and case-sensitive. A leading or trailing space, a newline, a prefix, an
  // extension, the empty name, an embedded NUL (13 bytes: the 12-byte name plus '\0') and a
  // plugin-style name are all left unhandled.
  const std::vector<Case> cases = {
      {"get_launcher_snapshot", true},
      {"get_launcher_update_snapshot", true},
      {"get_news_snapshot", true},
      {"cancel_game_operation", true},
      {"refresh_news", true},
      {"acknowledge_launcher_ready", true},
      {"Get_launcher_snapshot", false},
      {"GET_NEWS_SNAPSHOT", false},
      {"get_launcher_snapshot ", false},
      {" refresh_news", false},
      {"refresh_news\n", false},
      {"refresh_new", false},
      {"get_launcher_snapshotx", false},
      {"get_launcher", false},
      {"", false},
      {std::string("refresh_news\0", 13), false},
      {"plugin:window|set_size", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool handled = false;
    const auto answer = call(c.name, "{}", &handled);
    // refresh_news and acknowledge_launcher_ready are answered only from their worker body, so the
    // queue must be run before the answer is checked.
    run_threads();
    EXPECT_EQ(handled, c.handled);
    if (c.handled) {
      EXPECT_NE(text(answer), "<unanswered>");
    }
  }
}

// Unlike dispatch_invoke, the handler answers a name it does not know with a "not found" refusal.
// It still routes a known name, so the same record is overwritten with the snapshot.
TEST_F(DispatcherTest, TheHandlerAnswersAnUnknownNameNotFound) {
  auto answer = std::make_shared<Answer>();
  const shell::InvokeHandler handler = invoke_handler(workers_);
  handler(shell::Invoke{.command = "delete_everything",
                        .args_json = "{}",
                        .window_label = "main",
                        .webview_label = "main",
                        .app = shell::AppHandle(core_),
                        .responder = shell::InvokeResponder(
                            "delete_everything", [answer](shell::InvokeAnswer value) {
                              answer->value = std::move(value);
                            })});
  EXPECT_EQ(text(answer), "refused: Command delete_everything not found");
  handler(shell::Invoke{.command = "get_launcher_snapshot",
                        .args_json = "{}",
                        .window_label = "main",
                        .webview_label = "main",
                        .app = shell::AppHandle(core_),
                        .responder = shell::InvokeResponder(
                            "get_launcher_snapshot", [answer](shell::InvokeAnswer value) {
                              answer->value = std::move(value);
                            })});
  EXPECT_EQ(text(answer), kFreshLauncherSnapshot);
}

// The operation may be a bare string or a map with one key whose value is null. Other keys and
// whitespace are ignored. Every mistake gives a refusal with the command's fixed prefix and the
// exact reason.
TEST_F(DispatcherTest, ReadsTheOperationArgumentInEachForm) {
  struct Case {
    std::string command;
    std::string args;
    std::string answer;
  };
  const std::string game_args = "refused: invalid args `operation` for command `start_game_operation`: ";
  const std::string update_args =
      "refused: invalid args `operation` for command `start_launcher_update`: ";
  const std::string game_names = "expected one of `install`, `verify`, `repair`, `launch`";
  // The accepted game starts are install, verify, repair and launch, in that order. That order is
  // what the queued workers must reproduce at the end.
  const std::vector<Case> cases = {
      {"start_game_operation", R"({"operation":"install"})", std::string(kAccepted)},
      {"start_game_operation", R"({"operation":{"verify":null}})", std::string(kAccepted)},
      {"start_game_operation", R"({"other":[1,{"a":2}],"operation":"repair","x":null})",
       std::string(kAccepted)},
      {"start_game_operation", R"({ "operation" : "launch" })", std::string(kAccepted)},
      {"start_game_operation", "{}", game_args + "missing field `operation`"},
      {"start_game_operation", R"({"Operation":"install"})", game_args + "missing field `operation`"},
      {"start_game_operation", R"({"operation":"Install"})",
       game_args + "unknown variant `Install`, " + game_names},
      {"start_game_operation", R"({"operation":"install "})",
       game_args + "unknown variant `install `, " + game_names},
      {"start_game_operation", R"({"operation":""})", game_args + "unknown variant ``, " + game_names},
      {"start_game_operation", R"({"operation":{"check":null}})",
       game_args + "unknown variant `check`, " + game_names},
      {"start_game_operation", R"({"operation":{"verify":1}})",
       game_args + "invalid type: integer `1`, expected unit"},
      {"start_game_operation", R"({"operation":{"verify":"x"}})",
       game_args + "invalid type: string \"x\", expected unit"},
      {"start_game_operation", R"({"operation":{}})",
       game_args + "invalid length 0, expected map with a single key"},
      {"start_game_operation", R"({"operation":{"verify":null,"repair":null}})",
       game_args + "invalid length 2, expected map with a single key"},
      {"start_game_operation", R"({"operation":["verify"]})",
       game_args + "invalid type: sequence, expected enum GameOperation"},
      {"start_game_operation", R"({"operation":3})",
       game_args + "invalid type: integer `3`, expected enum GameOperation"},
      {"start_game_operation", R"({"operation":null})",
       game_args + "invalid type: null, expected enum GameOperation"},
      {"start_game_operation", R"({"operation":true})",
       game_args + "invalid type: boolean `true`, expected enum GameOperation"},
      {"start_game_operation", R"(["install"])", game_args + "invalid type: sequence, expected a map"},
      {"start_launcher_update", R"({"operation":"check"})", std::string(kAccepted)},
      {"start_launcher_update", R"({"operation":{"check":null}})", std::string(kAccepted)},
      {"start_launcher_update", "{}", update_args + "missing field `operation`"},
      {"start_launcher_update", R"({"operation":"Check"})",
       update_args + "unknown variant `Check`, expected `check` or `apply`"},
      {"start_launcher_update", R"({"operation":"install"})",
       update_args + "unknown variant `install`, expected `check` or `apply`"},
      {"start_launcher_update", R"({"operation":{"apply":false}})",
       update_args + "invalid type: boolean `false`, expected unit"},
      {"start_launcher_update", R"({"operation":["check"]})",
       update_args + "invalid type: sequence, expected enum UpdateOperation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " " + c.args);
    // Each accepted game start is let finish so the next one is not refused as busy.
    set_update([](update::StatusFields& f) { f.busy = false; });
    // Clearing game busy lets the next accepted start through instead of hitting the "already
    // running" refusal.
    if (auto status = game_->shared->status.lock()) (*status)->busy = false;
    EXPECT_EQ(run(c.command, c.args), c.answer);
  }
  // Each accepted start only queued its worker, so no input has been recorded yet.
  EXPECT_EQ(game_inputs_.size(), 0u);  // the threads were never run
  // The update starts queued here feed update_inputs_, so only the four game operations appear
  // below.
  run_threads();
  EXPECT_EQ(game_inputs_,
            (std::vector<game::GameOperation>{game::GameOperation::kInstall,
                                              game::GameOperation::kVerify,
                                              game::GameOperation::kRepair,
                                              game::GameOperation::kLaunch}));
}

TEST_F(DispatcherTest, SnapshotsOfAFreshStartAreExact) {
  EXPECT_EQ(run("get_launcher_snapshot"), kFreshLauncherSnapshot);
  EXPECT_EQ(run("get_launcher_update_snapshot"), kFreshUpdateSnapshot);
  EXPECT_EQ(run("get_news_snapshot"), R"({"source":"cache"})");
}

// The page asks for the news at once, while the start-up's cache load (with its picture proof)
// may still run: the call is answered when the load has stored its snapshot, with that snapshot,
// and the main thread never waits for it.
TEST_F(DispatcherTest, TheFirstNewsSnapshotIsTheCacheLoadsOwnEvenWhenAskedBeforeItEnds) {
  // Points LOCALAPPDATA into temp_, so the service reads the cache file written below.
  testing::ScopedEnv env;
  env.set("LOCALAPPDATA", (temp_ / "local").string());
  news::Article article;
  article.id = "a";
  article.title = "Titre";
  article.publishedAt = "2024-05-01";
  article.summary = "Résumé";
  article.category = "Patch";
  article.bodyHtml = "<p>Corps</p>";
  const std::string feed = "https://dist.tarnwhistle.test/news/desktop/news.json";
  // The cache records a fetch time of 1'700'000'000, which must come back as fetchedAt in the
  // loaded snapshot.
  testing::write_file(temp_ / "local/TarnwhistleLauncher/news/news-cache.json",
                      news::encode_cache(news::Cache{1, feed, 1'700'000'000, {article}}).value());
  std::vector<std::function<void()>> held;
  // The client factory yields a null client, and the thread starter stores the start-up load
  // without running it. The test can then ask for the news while the load is still pending.
  auto service = std::make_shared<news::Service>(
      news::Service::create(
          news::NewsConfig{feed, {"https://dist.tarnwhistle.test"}},
          []() -> Result<std::shared_ptr<http::Client>> { return std::shared_ptr<http::Client>(); },
          Clock::real(),
          [&held](std::function<void()> load) {
            held.push_back(std::move(load));
            return std::jthread();
          })
          .value());
  // Creating the service queues exactly one load: the cache load this test holds back.
  ASSERT_EQ(held.size(), 1u);
  core_->states[typeid(news::Service)] = service;
  // Uses the application's real news worker, which waits on the service, in place of the fixture's
  // fixed answer.
  workers_.news_snapshot = app_workers().news_snapshot;

  const auto early = call("get_news_snapshot");
  EXPECT_EQ(text(early), "<unanswered>");
  // Nothing was queued on the fake thread starter: the call is parked until the load stores its
  // snapshot.
  EXPECT_TRUE(pending_.empty()) << "no thread waits for the load";
  held.front()();
  // Builds the expected snapshot straight from the cache, independently of the dispatcher.
  const std::string loaded = news::serialize_snapshot(news::load_cache(*service->runtime));
  EXPECT_TRUE(loaded.starts_with(R"({"source":"cache","status":"ready","fetchedAt":1700000000,)"))
      << loaded;
  EXPECT_EQ(text(early), loaded);
  EXPECT_EQ(run("get_news_snapshot"), loaded) << "answered at once after the load";
}

// The start clears the cancel flag and resets downloaded and total to 0 but keeps both versions.
// It also turns every capability off. A second start is refused and leaves the status exactly as
// the first start set it.
TEST_F(DispatcherTest, AnAcceptedStartShowsRunningAndRefusesASecondStart) {
  if (auto status = game_->shared->status.lock()) {
    (*status)->installed_version = "1.0.0";
    (*status)->available_version = "1.1.0";
    (*status)->downloaded = 5;
    (*status)->total = 9;
  }
  game_->shared->cancel = true;
  EXPECT_EQ(run("start_game_operation", R"({"operation":"install"})"), kAccepted);
  EXPECT_FALSE(game_->shared->cancel);
  EXPECT_EQ(run("get_launcher_snapshot"),
            R"({"appVersion":"2.1.0","platform":"linux","configuration":{"state":"production",)"
            R"("message":"Distribution publique configurée : téléchargements HTTPS et )"
            R"(publications signées."},"capabilities":{"install":false,"repair":false,)"
            R"("launch":false,"verify":false},"game":{"state":"running","stage":"initializing",)"
            R"("message":"Vérification de la confiance locale…","installedVersion":"1.0.0",)"
            R"("availableVersion":"1.1.0","downloaded":0,"total":0,"busy":true,)"
            R"("canCancel":true}})");
  const game::OperationStatus running = game_status();
  EXPECT_EQ(run("start_game_operation", R"({"operation":"verify"})"),
            "refused: Une opération est déjà en cours.");
  EXPECT_EQ(game_status(), running);
  run_threads();
  // Only the first start queued a worker.
  EXPECT_EQ(game_inputs_, std::vector<game::GameOperation>{game::GameOperation::kInstall});
}

TEST_F(DispatcherTest, ALauncherUpdateBlocksGameStartsAndCapabilities) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
  };
  // Five ways the update side can block: a transaction file, a busy update, a relaunch still
  // recovering, a poisoned update status, and a transaction check that fails because the bootstrap
  // directory is a symlink. Each blocks as a pending update would.
  const std::vector<Case> cases = {
      {"transaction file", [&] { write_transaction(); }},
      {"update worker busy", [&] { set_update([](update::StatusFields& f) { f.busy = true; }); }},
      {"relaunched, recovering",
       [&] {
         set_update([](update::StatusFields& f) {
           f.state = "recovery";
           f.stage = "waiting_ack";
           f.busy = true;
           f.can_check = false;
         });
         write_transaction();
       }},
      {"update lock abandoned", [&] { update_->status->poison(); }},
      {"transaction check fails",
       [&] {
         std::filesystem::remove_all(update_->context.bootstrap);
         std::filesystem::create_directory_symlink(temp_ / "game", update_->context.bootstrap);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    EXPECT_EQ(run("start_game_operation", R"({"operation":"launch"})"),
              "refused: Launcher update blocks game operations");
    const std::string snapshot = run("get_launcher_snapshot");
    EXPECT_NE(snapshot.find(R"("capabilities":{"install":false,"repair":false,"launch":false,)"
                            R"("verify":false})"),
              std::string::npos)
        << snapshot;
    // A blocked start must leave the game status at its initial value.
    EXPECT_EQ(game_status(), game::initial_status());
    // Back to a clean update state for the next case.
    std::filesystem::remove_all(update_->context.bootstrap);
    std::filesystem::create_directories(update_->context.bootstrap);
    // A new status object is made because the case may have poisoned the old one.
    update_->status = std::make_shared<Guarded<update::UpdateStatus>>(
        update::UpdateStatus{.app_handle = std::nullopt, .shown = initial_update_status()});
    core_->states[typeid(update::Engine)] = update_;
  }
  // No blocked start ever queued a worker.
  EXPECT_TRUE(pending_.empty());
}

// When the worker cannot start, the game status is left as an error that names the cause but is
// not busy. So once threads start again, the same operation is accepted.
TEST_F(DispatcherTest, AGameWorkerThatCannotStartLeavesAnErrorAndRefuses) {
  refuse_threads_ = true;
  EXPECT_EQ(run("start_game_operation", R"({"operation":"repair"})"),
            "refused: Impossible de démarrer l’opération.");
  game::OperationStatus expected = game::initial_status();
  expected.state = "error";
  expected.message = "Worker unavailable: Resource temporarily unavailable (os error 11)";
  EXPECT_EQ(game_status(), expected);
  refuse_threads_ = false;
  EXPECT_EQ(run("start_game_operation", R"({"operation":"repair"})"), kAccepted);
}

// Once the game status is poisoned, every game command is refused. A malformed argument is still
// reported first. The update snapshot does not depend on the game status and stays fresh.
TEST_F(DispatcherTest, AnAbandonedGameStatusRefusesEveryGameCommand) {
  game_->shared->status.poison();
  EXPECT_EQ(run("get_launcher_snapshot"), "refused: Runtime state unavailable");
  EXPECT_EQ(run("start_game_operation", R"({"operation":"install"})"),
            "refused: Runtime state unavailable");
  EXPECT_EQ(run("cancel_game_operation"), "refused: Runtime state unavailable");
  // The argument is read before any engine is looked at.
  EXPECT_EQ(run("start_game_operation", "{}"),
            "refused: invalid args `operation` for command `start_game_operation`: missing "
            "field `operation`");
  EXPECT_EQ(run("get_launcher_update_snapshot"), kFreshUpdateSnapshot);
}

TEST_F(DispatcherTest, CancelFollowsBusyAndTheCancelPermission) {
  struct Case {
    bool busy;
    bool can_cancel;
    std::string answer;
    bool flag;
  };
  // Only a busy operation that allows cancelling is accepted. Not busy is refused whatever
  // can_cancel says, and busy without permission gets its own message.
  const std::vector<Case> cases = {
      {false, false, "refused: Aucune opération en cours.", false},
      {false, true, "refused: Aucune opération en cours.", false},
      {true, false, "refused: Le jeu est démarré : annulation indisponible.", false},
      {true, true, std::string(kAccepted), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    // Reset for each case so the flag shows what this cancel alone did.
    game_->shared->cancel = false;
    game::OperationStatus status = game::initial_status();
    status.state = "running";
    status.stage = "archive";
    status.busy = c.busy;
    status.can_cancel = c.can_cancel;
    **game_->shared->status.lock() = status;
    EXPECT_EQ(run("cancel_game_operation"), c.answer);
    EXPECT_EQ(game_->shared->cancel, c.flag);
    EXPECT_EQ(game_status(), status);  // the worker publishes the outcome, not the cancel
  }
}

// Apply is refused until a check has set can_apply, and the refusal leaves the status untouched.
// The check below is accepted even with can_check cleared.
TEST_F(DispatcherTest, LauncherUpdateStartsOnlyWhenAllowed) {
  EXPECT_EQ(run("start_launcher_update", R"({"operation":"apply"})"),
            "refused: Check launcher update before applying");
  EXPECT_EQ(update_status(), initial_update_status());

  set_update([](update::StatusFields& f) { f.can_check = false; });
  EXPECT_EQ(run("start_launcher_update", R"({"operation":"check"})"), kAccepted);
  // An accepted check shows running at the locking stage, busy, with both permissions off.
  EXPECT_EQ(run("get_launcher_update_snapshot"),
            R"({"state":"running","stage":"locking","message":"Vérification de la mise à jour )"
            R"(du launcher…","installedVersion":"2.1.0","availableVersion":null,"downloaded":0,)"
            R"("total":0,"busy":true,"canCheck":false,"canApply":false})");
  EXPECT_EQ(run("start_launcher_update", R"({"operation":"check"})"),
            "refused: Another launcher update operation is running");
  run_threads();
  EXPECT_EQ(update_inputs_, std::vector<UpdateOperation>{UpdateOperation::kCheck});

  // A finished check that found 2.2.0 and allows apply is simulated here, without running a real
  // check.
  set_update([](update::StatusFields& f) {
    f.busy = false;
    f.state = "available";
    f.available_version = "2.2.0";
    f.can_apply = true;
  });
  EXPECT_EQ(run("start_launcher_update", R"({"operation":"apply"})"), kAccepted);
  run_threads();
  EXPECT_EQ(update_inputs_,
            (std::vector<UpdateOperation>{UpdateOperation::kCheck, UpdateOperation::kApply}));

  // A transaction file refuses a new start as pending recovery. Once it is removed, a poisoned
  // status refuses both the start and the snapshot.
  set_update([](update::StatusFields& f) { f.busy = false; });
  write_transaction();
  EXPECT_EQ(run("start_launcher_update", R"({"operation":"check"})"),
            "refused: Launcher recovery pending");
  std::filesystem::remove(transaction_file(update_->context));
  update_->status->poison();
  EXPECT_EQ(run("start_launcher_update", R"({"operation":"check"})"),
            "refused: Launcher update state unavailable");
  EXPECT_EQ(run("get_launcher_update_snapshot"), "refused: Launcher update state unavailable");
}

// When the transaction check itself fails, its own error is the refusal rather than the recovery
// message, and the status is not changed.
TEST_F(DispatcherTest, ALauncherUpdateCheckOfTheTransactionThatFailsIsTheRefusal) {
  std::filesystem::remove_all(update_->context.bootstrap);
  std::filesystem::create_directory_symlink(temp_ / "game", update_->context.bootstrap);
  const std::string answer = run("start_launcher_update", R"({"operation":"check"})");
  EXPECT_TRUE(answer.starts_with("refused: ")) << answer;
  EXPECT_NE(answer, "refused: Launcher recovery pending");
  EXPECT_EQ(update_status(), initial_update_status());
}

// The refusal carries the cause. The status is put back exactly as before the start, so it is not
// left busy and game starts stay possible.
TEST_F(DispatcherTest, AnUpdateWorkerThatCannotStartGivesTheStatusBack) {
  set_update([](update::StatusFields& f) {
    f.state = "available";
    f.available_version = "2.2.0";
    f.can_apply = true;
  });
  const update::StatusFields before = update_status();
  refuse_threads_ = true;
  EXPECT_EQ(run("start_launcher_update", R"({"operation":"apply"})"),
            "refused: Launcher update worker unavailable: Resource temporarily unavailable (os "
            "error 11)");
  EXPECT_EQ(update_status(), before);
  // Not left busy: game operations stay possible.
  refuse_threads_ = false;
  EXPECT_EQ(run("start_game_operation", R"({"operation":"verify"})"), kAccepted);
}

TEST_F(DispatcherTest, TheUpdateSnapshotCompletesARelaunchOnceTheTransactionIsGone) {
  // Builds a setter for a relaunch waiting for acknowledgement under the given state name, so the
  // exact-name rule can be tested with a near miss.
  const auto recovering = [](std::string state) {
    return [state](update::StatusFields& f) {
      f.state = state;
      f.stage = "waiting_ack";
      f.message = "La mise à jour du launcher est en cours de finalisation.";
      f.available_version = "2.2.0";
      f.downloaded = 7;
      f.total = 7;
      f.busy = true;
      f.can_check = false;
      f.can_apply = false;
    };
  };
  set_update(recovering("recovery"));
  write_transaction();
  const update::StatusFields waiting = update_status();
  EXPECT_EQ(run("get_launcher_update_snapshot"),
            R"({"state":"recovery","stage":"waiting_ack","message":"La mise à jour du launcher )"
            R"(est en cours de finalisation.","installedVersion":"2.1.0","availableVersion":)"
            R"("2.2.0","downloaded":7,"total":7,"busy":true,"canCheck":false,"canApply":false})");
  EXPECT_EQ(run("start_game_operation", R"({"operation":"install"})"),
            "refused: Launcher update blocks game operations");
  // While the transaction file is there, the snapshot only reports the recovery state and leaves
  // it as it is.
  EXPECT_EQ(update_status(), waiting);

  // With the file gone, the next update snapshot turns recovery into current: idle, no available
  // version, zero progress and check allowed. Game starts are then accepted again.
  std::filesystem::remove(transaction_file(update_->context));
  EXPECT_EQ(run("get_launcher_update_snapshot"),
            R"({"state":"current","stage":"idle","message":"Le launcher est à jour.",)"
            R"("installedVersion":"2.1.0","availableVersion":null,"downloaded":0,"total":0,)"
            R"("busy":false,"canCheck":true,"canApply":false})");
  EXPECT_EQ(run("get_launcher_snapshot"), kFreshLauncherSnapshot);
  EXPECT_EQ(run("start_game_operation", R"({"operation":"install"})"), kAccepted);

  // Only the exact state completes.
  set_update(recovering("recovery-pending"));
  // A similar state name is not completed; the snapshot leaves it unchanged.
  EXPECT_EQ(update_status().state, "recovery-pending");
  (void)run("get_launcher_update_snapshot");
  EXPECT_EQ(update_status().state, "recovery-pending");
}

// Completing the relaunch through the snapshot keeps the stored application handle. Calling it
// afterwards still passes the exit code through, here 4.
TEST_F(DispatcherTest, TheRecoveryHandleStaysAcrossCompletion) {
  int exit_code = -1;
  if (auto status = update_->status->lock()) {
    (*status)->app_handle = update::AppHandle([&](int code) { exit_code = code; });
    (*status)->shown.state = "recovery";
  }
  (void)run("get_launcher_update_snapshot");
  // The guard stays held until the end of the test, so the handle is called and then cleared under
  // the lock.
  auto status = update_->status->lock();
  ASSERT_TRUE((*status)->app_handle.has_value());
  (*(*status)->app_handle)(4);
  EXPECT_EQ(exit_code, 4);
  (*status)->app_handle = std::nullopt;
}

// Quotes, backslashes and newlines are escaped in the JSON, and accented letters stay as raw
// UTF-8. A single invalid byte makes the whole snapshot refused rather than sent in part.
TEST_F(DispatcherTest, AnswersEscapeQuotesAndKeepAccentsAsUtf8) {
  if (auto status = game_->shared->status.lock()) {
    (*status)->message = "Échec \"réseau\" \\ fin\n";
  }
  const std::string snapshot = run("get_launcher_snapshot");
  EXPECT_NE(snapshot.find(R"("message":"Échec \"réseau\" \\ fin\n")"), std::string::npos)
      << snapshot;
  if (auto status = game_->shared->status.lock()) {
    (*status)->message = "bad \xff byte";
  }
  EXPECT_EQ(run("get_launcher_snapshot"), "refused: Record text is not UTF-8");
}

// Each worker command is answered only inside its thread body. An error result becomes the refusal
// text. An exception of any type becomes a fixed "interrupted" refusal. If the thread cannot
// start, that same refusal is given at once on the main thread.
TEST_F(DispatcherTest, WorkerCommandsAnswerFromTheirThread) {
  struct Case {
    std::string command;
    std::function<void()> arrange;
    bool refuse_thread;
    std::string answer;
  };
  const std::vector<Case> cases = {
      {"refresh_news", [&] { refresh_ = [] { return std::string(R"({"status":"fresh"})"); }; },
       false, R"({"status":"fresh"})"},
      {"refresh_news",
       [&] {
         refresh_ = []() -> Result<std::string> {
           return fail("Une actualisation des actualités est déjà en cours.");
         };
       },
       false, "refused: Une actualisation des actualités est déjà en cours."},
      {"refresh_news",
       [&] { refresh_ = []() -> Result<std::string> { throw std::runtime_error("fatal"); }; },
       false, "refused: Actualisation des actualités interrompue."},
      {"refresh_news", [] {}, true, "refused: Actualisation des actualités interrompue."},
      {"acknowledge_launcher_ready", [] {}, false, std::string(kAccepted)},
      {"acknowledge_launcher_ready",
       [&] { acknowledge_ = []() -> Status { return fail("Launcher token refused"); }; }, false,
       "refused: Launcher token refused"},
      {"acknowledge_launcher_ready",
       [&] { acknowledge_ = []() -> Status { throw std::bad_alloc(); }; }, false,
       "refused: Launcher acknowledgement interrupted"},
      {"acknowledge_launcher_ready", [] {}, true,
       "refused: Launcher acknowledgement interrupted"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + " -> " + c.answer);
    c.arrange();
    refuse_threads_ = c.refuse_thread;
    const auto answer = call(c.command);
    // A refused thread start has already been answered, with nothing queued; every other case must
    // wait for its single body.
    if (!c.refuse_thread) {
      // Nothing is answered on the main thread; the worker answers.
      EXPECT_EQ(text(answer), "<unanswered>");
      ASSERT_EQ(pending_.size(), 1u);
      run_threads();
    }
    EXPECT_EQ(text(answer), c.answer);
  }
}

// The real start_worker_thread is used here. The promise is fulfilled by the responder, so the
// test can wait for the answer without polling.
TEST_F(DispatcherTest, WorkerCommandsAnswerFromARealDetachedThread) {
  workers_.start_thread = start_worker_thread;
  auto answered = std::make_shared<std::promise<shell::InvokeAnswer>>();
  shell::Invoke invoke{.command = "refresh_news",
                       .args_json = "{}",
                       .window_label = "main",
                       .webview_label = "main",
                       .app = shell::AppHandle(core_),
                       .responder = shell::InvokeResponder(
                           "refresh_news", [answered](shell::InvokeAnswer value) {
                             answered->set_value(std::move(value));
                           })};
  const auto main_thread = std::this_thread::get_id();
  std::thread::id job_thread;
  // job_thread is read only after the future is ready, that is, after the worker has answered, so
  // the main thread sees the worker's id.
  refresh_ = [&job_thread]() -> Result<std::string> {
    job_thread = std::this_thread::get_id();
    return std::string("{}");
  };
  ASSERT_TRUE(dispatch_invoke(invoke, workers_));
  auto future = answered->get_future();
  // Generous upper bound for a thread that starts anyway.
  ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_TRUE(future.get().ok);
  EXPECT_NE(job_thread, main_thread);
}

// The hook gives both engines a handle to the application. Calling the game's handle with 3
// requests the application's exit with that code.
TEST_F(DispatcherTest, TheSetupHookGivesBothEnginesTheApplication) {
  setup_hook(shell::AppHandle(core_));
  ASSERT_TRUE((**game_->shared->app_handle.lock()).has_value());
  ASSERT_TRUE((*update_->status->lock())->app_handle.has_value());
  (*(**game_->shared->app_handle.lock()))(3);
  EXPECT_TRUE(core_->exit_requested);
  EXPECT_EQ(core_->exit_code, 3);

  // An abandoned slot is left alone and the hook still succeeds.
  if (auto slot = game_->shared->app_handle.lock()) **slot = std::nullopt;
  // With the game slot poisoned, the hook leaves it alone and still gives the update status its
  // handle.
  game_->shared->app_handle.poison();
  setup_hook(shell::AppHandle(core_));
  EXPECT_FALSE(game_->shared->app_handle.lock().has_value());
  EXPECT_TRUE((*update_->status->lock())->app_handle.has_value());
}

}  // namespace
}  // namespace tarnwhistle::main
