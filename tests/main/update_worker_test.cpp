// The launcher update worker end to end: a launcher stand-in installed as the launcher target
// runs the worker, which starts a copy of it as the helper; the helper follows a script (a final
// report, a failed one, a foreign one, none at all, a prepared apply), and the test reads the
// status the worker left and whether it asked the application to exit.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "main/update_worker.h"
#include "test/release_key.h"
#include "update/executable_hash.h"
#include "records/parse_json_record.h"
#include "support/launcher_fixture.h"
#include "support/open_entry.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "update/engine.h"
#include "update_core/records.h"

namespace tarnwhistle::main {
namespace {

using testing::TempDir;

struct WorkerRun {
  update::StatusFields status;
  std::string exit;  // "exit=0" or "exit=none"
};

// The stand-in installed as the launcher target of a scratch LOCALAPPDATA.
class LauncherStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(installed_.parent_path());
    std::filesystem::copy_file(TW_WORKER_HOST_PATH, installed_);
  }

  testing::ProcessOutcome run_host(const std::vector<std::string>& args,
                                   std::string_view script = "") {
    auto outcome = testing::run_process(installed_.string(), args,
                                        {{"LOCALAPPDATA", appdata_.string()},
                                         {"PATH", "/usr/bin:/bin"},
                                         {"TW_HELPER_SCRIPT", std::string(script)}});
    EXPECT_EQ(outcome.exit_code, 0) << outcome.out << outcome.err;
    return outcome;
  }

  TempDir dir_;
  std::filesystem::path appdata_ = dir_ / "appdata";
  std::filesystem::path bootstrap_ = appdata_ / "TarnwhistleLauncher/bootstrap";
  std::filesystem::path installed_ =
      appdata_ / "Programs/TarnwhistleLauncher/TarnwhistleLauncher.exe";
};

class UpdateWorker : public LauncherStandIn {
 protected:
  WorkerRun run(std::string_view script, std::string_view operation,
                std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"worker", std::string(operation)};
    args.insert(args.end(), extra.begin(), extra.end());
    const auto outcome = run_host(args, script);
    const auto newline = outcome.out.find('\n');
    WorkerRun result;
    const auto status =
        release::parse_json_text<update::StatusFields>(outcome.out.substr(0, newline));
    EXPECT_TRUE(status.has_value()) << outcome.out << outcome.err;
    if (status) {
      result.status = *status;
    }
    if (newline != std::string::npos) {
      result.exit = outcome.out.substr(newline + 1);
      if (!result.exit.empty() && result.exit.back() == '\n') {
        result.exit.pop_back();
      }
    }
    return result;
  }

  std::vector<std::string> request_folders() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(bootstrap_)) {
      if (entry.path().filename().string().starts_with("request-")) {
        names.push_back(entry.path().filename().string());
      }
    }
    return names;
  }
};

TEST_F(UpdateWorker, WritesTheRequestAndStartsItsOwnBundleWithOperationAndToken) {
  const WorkerRun done = run("current", "check");
  ASSERT_EQ(done.status.state, "current");
  const auto folders = request_folders();
  ASSERT_EQ(folders.size(), 1u);
  const std::string token = folders[0].substr(std::string("request-").size());
  std::ifstream request_file(bootstrap_ / folders[0] / "request.json");
  const std::string text((std::istreambuf_iterator<char>(request_file)), {});
  const auto request = release::parse_json_record<update::Request>(text);
  ASSERT_TRUE(request.has_value()) << text;
  EXPECT_EQ(request->format, 1u);
  EXPECT_EQ(request->token, token);
  EXPECT_EQ(request->operation, "check");
  EXPECT_NE(request->parent_pid, 0u);
  EXPECT_EQ(request->parent_start.size(), 16u);
  EXPECT_EQ(std::filesystem::path(request->target), std::filesystem::canonical(installed_));
  EXPECT_EQ(request->crash, "");
  EXPECT_EQ(request->fault, "");
  EXPECT_TRUE(std::filesystem::exists(bootstrap_ / folders[0] / "report.json"));

  std::ifstream args_file(appdata_ / "helper-args.txt");
  const std::string helper_args((std::istreambuf_iterator<char>(args_file)), {});
  EXPECT_EQ(helper_args, "--launcher-helper=check\n--launcher-token=" + token + "\n");
}

TEST_F(UpdateWorker, FinalReportsBecomeTheirStateMessageAndPermissions) {
  struct Case {
    std::string script;
    std::string state;
    std::string message;
    std::string stage;
    std::optional<std::string> available;
    bool can_apply;
  };
  const Case cases[] = {
      {"current", "current", "Le launcher est à jour.", "current", "2.1.0", false},
      {"available", "available", "Une nouvelle version du launcher est disponible.", "available",
       "2.2.0", true},
      // Any other successful final stage reads as available, with nothing to apply.
      {"verified", "available", "Une nouvelle version du launcher est disponible.", "verified",
       "2.2.0", false},
      {"failed", "error", std::string(kUpdateFailedMessage), "downloading", "2.2.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    std::filesystem::remove_all(bootstrap_);
    const WorkerRun done = run(c.script, "check");
    EXPECT_EQ(done.status.state, c.state);
    EXPECT_EQ(done.status.message, c.message);
    EXPECT_EQ(done.status.stage, c.stage);
    EXPECT_EQ(done.status.available_version, c.available);
    EXPECT_EQ(done.status.downloaded, 7u);
    EXPECT_EQ(done.status.total, 9u);
    EXPECT_FALSE(done.status.busy);
    EXPECT_TRUE(done.status.can_check);
    EXPECT_EQ(done.status.can_apply, c.can_apply);
    EXPECT_EQ(done.exit, "exit=none");
  }
}

TEST_F(UpdateWorker, ForeignSilentOrEndlessHelpersEndAsUnavailable) {
  struct Case {
    std::string script;
    std::vector<std::string> extra;
  };
  const Case cases[] = {
      {"foreign-pid", {}},
      {"foreign-token", {}},
      {"foreign-operation", {}},
      {"silent", {}},
      // The helper never reports; 2100 s pass on the worker's clock, and it is left running.
      {"hang", {"fast-clock"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    std::filesystem::remove_all(bootstrap_);
    const WorkerRun done = run(c.script, "check", c.extra);
    EXPECT_EQ(done.status.state, "error");
    EXPECT_EQ(done.status.message, kUpdateUnavailableMessage);
    EXPECT_FALSE(done.status.busy);
    EXPECT_TRUE(done.status.can_check);
    EXPECT_FALSE(done.status.can_apply);
    EXPECT_FALSE(done.status.available_version.has_value());
    EXPECT_EQ(done.exit, "exit=none");
  }
}

TEST_F(UpdateWorker, PreparedApplyClosesTheApplicationOnlyForItsOwnTransaction) {
  const WorkerRun own = run("prepared", "apply");
  EXPECT_EQ(own.status.state, "recovery");
  EXPECT_EQ(own.status.message,
            "La mise à jour est prête. Le launcher va se fermer puis se rouvrir.");
  EXPECT_EQ(own.status.stage, "prepared");
  EXPECT_FALSE(own.status.can_apply);
  EXPECT_EQ(own.exit, "exit=0");

  std::filesystem::remove_all(bootstrap_);
  const WorkerRun foreign = run("prepared-foreign-parent", "apply");
  EXPECT_EQ(foreign.status.state, "error");
  EXPECT_EQ(foreign.status.message, kUpdateUnavailableMessage);
  EXPECT_EQ(foreign.exit, "exit=none");
}

// A bootstrap folder opened to the group while the launcher runs: the helper would refuse it, so
// the worker refuses first, before it writes a request into it or starts anything.
TEST_F(UpdateWorker, ASharedBootstrapFolderIsRefusedBeforeTheRequestIsWritten) {
  for (const std::string_view operation : {"check", "apply"}) {
    SCOPED_TRACE(operation);
    std::filesystem::remove_all(bootstrap_);
    std::filesystem::remove(appdata_ / "helper-args.txt");
    const WorkerRun done = run("current", operation, {"shared-folder"});
    EXPECT_EQ(done.status.state, "error");
    EXPECT_EQ(done.status.message, kUpdateUnavailableMessage);
    EXPECT_FALSE(done.status.busy);
    EXPECT_EQ(done.exit, "exit=none");
    EXPECT_TRUE(request_folders().empty());
    EXPECT_FALSE(std::filesystem::exists(appdata_ / "helper-args.txt"));
  }
}

// The relaunched launcher's acknowledgement, run by the stand-in with the update token
// 0123456789abcdef0123456789abcdef over a transaction that names it (or not, per script), on a
// clock that only moves when the task sleeps.
class AcknowledgeReady : public LauncherStandIn {
 protected:
  static constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";

  // The publication stored with the transaction, signed with the test flavour's key.
  void store_publication(std::string_view version, std::string sha256) {
    std::ifstream pem_file(embedded_config::test_release_private_key_file());
    const std::string pem((std::istreambuf_iterator<char>(pem_file)), {});
    update::Manifest manifest = testing::sample_publication();
    manifest.version = std::string(version);
    manifest.sha256 = std::move(sha256);
    const auto signed_publication =
        testing::sign_publication(testing::SigningKey::from_private_key_pem(pem), manifest);
    const auto folder = bootstrap_ / ("transaction-" + std::string(kToken));
    testing::write_file(folder / "launcher.json", signed_publication.publication);
    testing::write_file(folder / "launcher.sig", signed_publication.signature);
  }

  std::string own_digest() { return cant_fail(update_core::sha256_file(installed_)); }

  // With `early`, the acknowledgement's early run goes first and hands over its held digests.
  std::string acknowledge(std::string_view script, bool early = false) {
    std::vector<std::string> args{"acknowledge", std::string(script)};
    if (early) {
      args.emplace_back("early");
    }
    auto out = run_host(args).out;
    if (!out.empty() && out.back() == '\n') {
      out.pop_back();
    }
    return out;
  }

  std::filesystem::path ack_file() const {
    return bootstrap_ / ("ack-" + std::string(kToken) + ".json");
  }
};

TEST_F(AcknowledgeReady, WithoutAnUpdateTokenAnswersAtOnceAndWritesNothing) {
  EXPECT_EQ(acknowledge("no-token"), "ok");
  EXPECT_FALSE(std::filesystem::exists(ack_file()));
}

TEST_F(AcknowledgeReady, TheLaunchedBuildOfThePublicationWritesItsAcknowledgement) {
  const std::string digest = own_digest();
  store_publication("2.1.0", digest);
  ASSERT_EQ(acknowledge("own"), "ok");
  const auto ack = release::parse_json_record<update::Ack>(testing::read_file(ack_file()));
  ASSERT_TRUE(ack.has_value()) << ack.error();
  EXPECT_EQ(ack->format, 1u);
  EXPECT_EQ(ack->token, kToken);
  EXPECT_EQ(ack->version, "2.1.0");
  EXPECT_EQ(ack->sha256, digest);
  EXPECT_EQ(ack->bundle, digest);
  EXPECT_NE(ack->pid, 0u);
  EXPECT_EQ(ack->start.size(), 16u);
  EXPECT_TRUE(std::filesystem::exists(bootstrap_ / digest / "helper.exe"));
}

TEST_F(AcknowledgeReady, EveryMismatchRefusesAndWritesNothing) {
  struct Case {
    std::string script;
    std::string version;
    bool own_bytes;
    std::string answer;
  };
  const Case cases[] = {
      {"foreign-pid", "2.1.0", true,
       "refused: Launcher acknowledgement identity registration timeout"},
      {"foreign-start", "2.1.0", true, "refused: Launcher acknowledgement process mismatch"},
      {"foreign-token", "2.1.0", true, "refused: Launcher acknowledgement token mismatch"},
      {"own", "2.2.0", true, "refused: Launcher acknowledged executable/version mismatch"},
      {"own", "2.1.0", false, "refused: Launcher acknowledged executable/version mismatch"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script + " " + c.version);
    std::filesystem::remove_all(bootstrap_);
    store_publication(c.version, c.own_bytes ? own_digest() : std::string(64, 'c'));
    EXPECT_EQ(acknowledge(c.script), c.answer);
    EXPECT_FALSE(std::filesystem::exists(ack_file()));
  }
  // Once the helper has removed the transaction, the reader's refusal is the answer.
  std::filesystem::remove_all(bootstrap_);
  const std::string gone = acknowledge("no-transaction");
  EXPECT_TRUE(gone.starts_with("refused: ")) << gone;
  EXPECT_FALSE(std::filesystem::exists(ack_file()));
}

// The publication the relaunched launcher proves itself against is the user's own or nothing:
// with its folder or either file open to other users, nothing is acknowledged.
TEST_F(AcknowledgeReady, APublicationOthersCouldChangeAcknowledgesNothing) {
  const std::filesystem::path folder = bootstrap_ / ("transaction-" + std::string(kToken));
  for (const std::filesystem::path& entry :
       {folder, folder / "launcher.json", folder / "launcher.sig"}) {
    for (const testing::Opening how : testing::kOpenings) {
      SCOPED_TRACE(entry.filename().string() + " " + std::string(testing::opening_name(how)));
      std::filesystem::remove_all(bootstrap_);
      store_publication("2.1.0", own_digest());
      testing::open_up(entry, how);
      EXPECT_EQ(acknowledge("own"), "refused: Bootstrap entry open to other users refused");
      EXPECT_FALSE(std::filesystem::exists(ack_file()));
    }
  }
}

// The work begun while the window starts changes no answer and no acknowledgement: each case
// answers as the acknowledgement alone does, and a written acknowledgement holds the same
// publication and bundle.
TEST_F(AcknowledgeReady, TheEarlyRunLeavesEveryAnswerAsItWas) {
  struct Case {
    std::string script;
    std::string version;
    bool own_bytes;
  };
  const Case cases[] = {
      {"own", "2.1.0", true},           {"no-token", "2.1.0", true},
      {"no-transaction", "2.1.0", true}, {"foreign-pid", "2.1.0", true},
      {"foreign-start", "2.1.0", true},  {"foreign-token", "2.1.0", true},
      {"own", "2.2.0", true},           {"own", "2.1.0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script + " " + c.version + (c.own_bytes ? "" : " foreign bytes"));
    std::optional<update::Ack> acks[2];
    std::string answers[2];
    for (const bool early : {false, true}) {
      std::filesystem::remove_all(bootstrap_);
      store_publication(c.version, c.own_bytes ? own_digest() : std::string(64, 'c'));
      answers[early] = acknowledge(c.script, early);
      if (std::filesystem::exists(ack_file())) {
        acks[early] = cant_fail(
            release::parse_json_record<update::Ack>(testing::read_file(ack_file())));
      }
    }
    EXPECT_EQ(answers[true], answers[false]);
    ASSERT_EQ(acks[true].has_value(), acks[false].has_value());
    if (acks[false]) {
      EXPECT_EQ(answers[true], "ok");
      EXPECT_EQ(acks[true]->token, acks[false]->token);
      EXPECT_EQ(acks[true]->version, acks[false]->version);
      EXPECT_EQ(acks[true]->sha256, acks[false]->sha256);
      EXPECT_EQ(acks[true]->bundle, acks[false]->bundle);
      EXPECT_TRUE(std::filesystem::exists(bootstrap_ / acks[true]->bundle / "helper.exe"));
    }
  }
}

}  // namespace
}  // namespace tarnwhistle::main
