// Check and apply against the TLS test server: the request checks in their order, "current"
// and "available", the free-space rule, the candidate's hash, the "prepared" transaction with
// its report, the wait for the asking launcher and the roll-forward up to the relaunch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <thread>

#include "records/parse_json_record.h"
#include "release/check.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"
#include "update/free_space_rule.h"
#include "update/helper_report.h"
#include "update/launcher_state.h"
#include "update/replace_launcher.h"
#include "update_core/write_json_atomic.h"
#include "helper_fixture.h"

namespace tarnwhistle::update_core {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::read_file;
using ::tarnwhistle::testing::Succeeded;
using ::tarnwhistle::testing::write_file;

// Mebibyte, used below for the fixed 8 MiB margin in the free-space rule.
constexpr std::uint64_t kMiB = 1024 * 1024;

template <class R>
R read_record(const fs::path& path) {
  return cant_fail(release::parse_json_record<R>(read_file(path)));
}

class CheckApplyTest : public testing::HelperTest {
 protected:
  // An apply asked by the running parent, which closes once it sees the prepared transaction,
  // as the UI does.
  Status apply_closing_the_parent() {
    start_parent();
    std::thread closer([this] {
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!exists("transaction.json") && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      parent_->finish();
    });
    const Status applied = run("apply", request("apply"));
    closer.join();
    return applied;
  }
};

TEST_F(CheckApplyTest, PendingTransactionRefusesBeforeAnyOtherCheck) {
  // A prepared transaction alone is enough: the check stops before creating the transaction folder
  // or sending any request.
  files_.write_transaction(files_.prepared());
  EXPECT_THAT(run("check", std::nullopt),
              FailedWith("Pending launcher transaction requires recovery"));
  EXPECT_FALSE(fs::exists(transaction_folder()));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(CheckApplyTest, RequestChecksRefuseInOrderAndCreateNothing) {
  start_parent();
  publish(kCandidate);
  const update::Session registered = read_record<update::Session>(
      files_.bootstrap() / "launcher-session.json");
  struct Case {
    const char* name;
    std::function<void(std::optional<update::Request>&, update::Session&)> change;
    std::string text;
  };
  const Case cases[] = {
      {"no request", [](auto& r, auto&) { r.reset(); }, "Launcher request required"},
      {"upper-case token",
       [](auto& r, auto&) { r->token = "0123456789ABCDEF0123456789ABCDEF"; },
       "Launcher token refused"},
      {"format", [](auto& r, auto&) { r->format = 2; }, "Launcher request mismatch"},
      {"operation", [](auto& r, auto&) { r->operation = "apply"; }, "Launcher request mismatch"},
      {"target", [](auto& r, auto&) { r->target += "x"; }, "Launcher request mismatch"},
      {"another process under the parent's id",
       [](auto& r, auto&) { r->parent_start = "0000000000000001"; },
       "Launcher process time mismatch"},
      {"no session", [](auto&, auto& s) { s.format = 0; }, "Registered launcher session missing"},
      {"session of another process", [](auto&, auto& s) { s.pid = *s.pid + 1; },
       "Launcher request registration mismatch"},
      {"session of another start", [](auto&, auto& s) { s.start = "0000000000000001"; },
       "Launcher request registration mismatch"},
      {"crash injection", [](auto& r, auto&) { r->crash = "x"; },
       "Launcher fixture injection refused"},
      {"fault injection", [](auto& r, auto&) { r->fault = "x"; },
       "Launcher fixture injection refused"},
  };
  // Each case starts from a fresh check request and the registered session and changes one thing.
  // A session with format 0 stands for "no session": the file is removed and not written back.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<update::Request> asked = request("check");
    update::Session session = registered;
    c.change(asked, session);
    const fs::path session_file = files_.bootstrap() / "launcher-session.json";
    fs::remove(session_file);
    if (session.format == 1) {
      cant_fail(write_json_atomic(session_file, session));
    }
    EXPECT_THAT(run("check", asked), FailedWith(c.text));
    EXPECT_FALSE(fs::exists(transaction_folder()));
  }
  // No case got as far as the network.
  EXPECT_TRUE(server_.requests().empty());

  cant_fail(write_json_atomic(files_.bootstrap() / "launcher-session.json", registered));
  // With a valid request, an existing transaction folder is refused because the folder must be
  // new. A valid check request run as verify is refused by its operation.
  fs::create_directories(transaction_folder());
  EXPECT_THAT(run("check", request("check")), FailedWith("New directory required"));
  EXPECT_THAT(run("verify", request("check")), FailedWith("Launcher helper operation refused"));
}

TEST_F(CheckApplyTest, ParentThatExitedIsRefused) {
  start_parent();
  // The request is built while the parent is alive, so only its later exit makes it stale.
  const update::Request asked = request("check");
  parent_->finish();
  EXPECT_THAT(run("check", asked), FailedWith("Launcher request parent exited"));
  EXPECT_FALSE(fs::exists(transaction_folder()));
}

TEST_F(CheckApplyTest, InstalledPublicationIsCurrentForCheckAndApplyAndIsAccepted) {
  start_parent();
  const update::Manifest manifest = publish_installed();
  for (const char* operation : {"check", "apply"}) {
    SCOPED_TRACE(operation);
    // The folder left by the previous operation would be refused as not new, so it is removed
    // before each run.
    fs::remove_all(transaction_folder());
    ASSERT_THAT(run(operation, request(operation)), Succeeded());
    EXPECT_EQ(report_.stage, "current");
    EXPECT_EQ(report_.message, "Launcher already current");
    EXPECT_EQ(report_.version, manifest.version);
    EXPECT_EQ(report_.sequence, manifest.sequence);
    EXPECT_EQ(report_.downloaded, 0u);
    EXPECT_EQ(report_.total, 0u);
    EXPECT_FALSE(exists("transaction.json"));
    const auto state = read_record<update::State>(files_.bootstrap() / "launcher-state.json");
    EXPECT_EQ(state.accepted, std::string(kToken));
    EXPECT_EQ(state.sequence, manifest.sequence);
    // The state records the hash of the launcher.json that was downloaded into the transaction
    // folder.
    EXPECT_EQ(state.manifest_sha256,
              release::sha256_hex(read_file(transaction_folder() / "launcher.json")));
  }
}

TEST_F(CheckApplyTest, NewerPublicationIsAvailableToACheckWithoutDownloadingIt) {
  start_parent();
  const update::Manifest manifest = publish(kCandidate);
  ASSERT_THAT(run("check", request("check")), Succeeded());
  EXPECT_EQ(report_.stage, "available");
  EXPECT_EQ(report_.message, "Launcher update available");
  EXPECT_EQ(report_.version, "2.2.0");
  EXPECT_EQ(report_.sequence, manifest.sequence);
  EXPECT_EQ(report_.downloaded, 0u);
  EXPECT_EQ(report_.total, 0u);
  EXPECT_FALSE(fs::exists(transaction_folder() / "candidate.exe"));
  EXPECT_FALSE(exists("launcher-state.json"));
  EXPECT_FALSE(exists("transaction.json"));
  // The report on disk shows the last stage written.
  EXPECT_EQ(read_report().stage, "validating");
}

TEST_F(CheckApplyTest, FailedPublicationStageKeepsTheStageReached) {
  start_parent();
  publish(kCandidate);
  testing::Reply missing;
  missing.status = 404;
  server_.set("/updates/launcher/desktop/launcher.sig", missing);
  // The manifest was already fetched when the signature request got 404, so the report stops at
  // "signature" and launcher.json stays.
  EXPECT_THAT(run("check", request("check")), FailedWith("Launcher HTTP status refused"));
  EXPECT_EQ(report_.stage, "signature");
  EXPECT_TRUE(fs::exists(transaction_folder() / "launcher.json"));
}

TEST(FreeSpaceRuleTest, BothVolumesNeedMoreThanTheirShareAndSumsNeverWrap) {
  struct Case {
    std::uint64_t free;
    std::uint64_t size;
    bool target;
    bool staging;
  };
  const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
  // The target needs free > 2 * size + 8 MiB and staging needs free > size + 8 MiB. For 100 MiB,
  // 208 MiB passes only staging, 208 MiB + 1 passes both, and 108 MiB passes neither. At max free,
  // size 2^63 doubles past 2^64, and size 2^63 - 1 doubles to 2^64 - 2 with no room left for 8
  // MiB, so both fail the target.
  const Case cases[] = {
      {200 * kMiB + 8 * kMiB, 100 * kMiB, false, true},
      {200 * kMiB + 8 * kMiB + 1, 100 * kMiB, true, true},
      {100 * kMiB + 8 * kMiB, 100 * kMiB, false, false},
      {100 * kMiB + 8 * kMiB + 1, 100 * kMiB, false, true},
      {max, std::uint64_t{1} << 63, false, true},
      {max, (std::uint64_t{1} << 63) - 1, false, true},
      {max, max, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.free << " free for " << c.size);
    EXPECT_EQ(target_space_suffices(c.free, c.size), c.target);
    EXPECT_EQ(staging_space_suffices(c.free, c.size), c.staging);
  }
}

TEST_F(CheckApplyTest, ApplyRefusesTooLittleSpaceOnEitherVolumeBeforeTheDownload) {
  start_parent();
  const update::Manifest manifest = publish(kCandidate);
  // These are the exact bounds, which the rule refuses because it needs strictly more.
  const std::uint64_t exactly_target = 2 * manifest.size + 8 * kMiB;
  const std::uint64_t exactly_staging = manifest.size + 8 * kMiB;
  struct Case {
    std::uint64_t target_free;
    std::uint64_t staging_free;
    std::string text;
  };
  const Case cases[] = {
      {exactly_target, exactly_target + 1, "Launcher insufficient free space"},
      {exactly_target + 1, exactly_staging, "Launcher staging insufficient free space"},
  };
  for (const Case& c : cases) {
    fs::remove_all(transaction_folder());
    // The lambda captures c by reference, which holds because the run uses it within the same
    // iteration. The bootstrap folder stands for the staging volume and every other path for the
    // target's.
    limits_.free_space = [&](const fs::path& path) -> Result<std::uint64_t> {
      return path == context_.bootstrap ? c.staging_free : c.target_free;
    };
    EXPECT_THAT(run("apply", request("apply")), FailedWith(c.text));
    // Space is refused at "archive", before any candidate bytes are written.
    EXPECT_EQ(report_.stage, "archive");
    EXPECT_FALSE(fs::exists(transaction_folder() / "candidate.exe"));
    EXPECT_FALSE(exists("transaction.json"));
  }
}

TEST_F(CheckApplyTest, CandidateWhoseHashDiffersIsRefusedWithoutATransaction) {
  start_parent();
  std::string other(kCandidate);
  // other differs from kCandidate only in its last byte.
  other.back() = '1';
  publish(kCandidate, other);
  EXPECT_THAT(run("apply", request("apply")), FailedWith("Launcher candidate hash refused"));
  EXPECT_EQ(report_.stage, "archive");
  EXPECT_FALSE(exists("transaction.json"));
  // The installed launcher is untouched after the refusal.
  EXPECT_EQ(read_file(target_), installed_);
}

TEST_F(CheckApplyTest, PreparedApplyWaitsForTheAskingLauncherAndTimesOut) {
  start_parent();
  const update::Manifest manifest = publish(kCandidate);
  // The parent is never closed, so the 50 ms wait runs out after the transaction is written.
  limits_.parent_exit_wait = std::chrono::milliseconds(50);
  EXPECT_THAT(run("apply", request("apply")), FailedWith("Launcher process exit timeout"));

  const auto transaction =
      read_record<update::Transaction>(files_.bootstrap() / "transaction.json");
  // Fields not set here keep their defaults, so the comparison also requires new_bundle and the
  // launch fields to be empty.
  update::Transaction expected;
  expected.format = 1;
  expected.owner_bundle = files_.active_bundle();
  expected.target = target_.string();
  expected.before = release::sha256_hex(installed_);
  expected.token = std::string(kToken);
  expected.parent_pid = parent_->pid();
  expected.parent_start = parent_->start();
  expected.stage = "prepared";
  EXPECT_EQ(transaction, expected);
  const update::Report prepared = read_report();
  EXPECT_TRUE(prepared.ok);
  EXPECT_EQ(prepared.stage, "prepared");
  EXPECT_EQ(prepared.version, "2.2.0");
  EXPECT_EQ(read_file(transaction_folder() / "candidate.exe"), kCandidate);
  EXPECT_EQ(read_file(target_), installed_);
  EXPECT_EQ(manifest.sha256, release::sha256_hex(kCandidate));
}

TEST_F(CheckApplyTest, ApplyRollsForwardOnceTheAskingLauncherHasExited) {
  publish(kCandidate);
  const Status applied = apply_closing_the_parent();

  // The candidate is not a program, so the relaunch cannot succeed; everything before it is
  // done and recorded.
  EXPECT_FALSE(applied.has_value());
  EXPECT_EQ(report_.stage, "waiting_ack");
  EXPECT_EQ(read_file(target_), kCandidate);
  // The replaced launcher's bytes are kept at the backup path named by the token.
  EXPECT_EQ(read_file(backup_launcher_path(target_, kToken)), installed_);
  const auto state = read_record<update::State>(files_.bootstrap() / "launcher-state.json");
  EXPECT_EQ(state.accepted, std::string(kToken));
  EXPECT_EQ(state.sequence, 5u);
  const auto transaction =
      read_record<update::Transaction>(files_.bootstrap() / "transaction.json");
  // The transaction stays at "state-written", with no new bundle recorded, because the relaunch
  // failed.
  EXPECT_EQ(transaction.stage, "state-written");
  EXPECT_EQ(transaction.new_bundle, std::nullopt);
}

// The entries an apply creates are trusted again later only while other users cannot write them:
// their modes are set at creation, not left to the umask, so even a umask that lets the group
// write leaves every one of them the user's alone, and the roll-forward and the state reader,
// which refuse anything else, take them.
TEST_F(CheckApplyTest, WhatAnApplyCreatesUnderAGroupWritableUmaskStaysTrusted) {
  struct UmaskFor {
    // Sets the process umask for the scope of this test and restores the earlier one when it ends,
    // even if an assertion returns early.
    explicit UmaskFor(mode_t mask) : kept(::umask(mask)) {}
    ~UmaskFor() { ::umask(kept); }
    mode_t kept;
  } group_writable(002);
  publish(kCandidate);
  const Status applied = apply_closing_the_parent();

  // Only the relaunch of a candidate that is no program fails.
  EXPECT_FALSE(applied.has_value());
  EXPECT_EQ(report_.stage, "waiting_ack");
  EXPECT_EQ(read_file(target_), kCandidate);
  EXPECT_THAT(read_state(context_), Succeeded());
  for (const fs::path& made :
       {transaction_folder(), transaction_folder() / "launcher.json",
        transaction_folder() / "launcher.sig", transaction_folder() / "candidate.exe",
        files_.bootstrap() / "transaction.json", files_.bootstrap() / "launcher-state.json"}) {
    SCOPED_TRACE(made.string());
    // symlink_status reads the entry itself, so a link cannot lend it another entry's mode.
    const fs::perms perms = fs::symlink_status(made).permissions();
    EXPECT_EQ(perms & (fs::perms::group_write | fs::perms::others_write), fs::perms::none);
  }
}

}  // namespace
}  // namespace tarnwhistle::update_core
