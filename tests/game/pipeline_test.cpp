// End-to-end runs of the game operation pipeline on a temporary game root against the HTTPS test
// server: what each operation publishes, what it leaves on disk, how it refuses, which locks it
// holds, and the generation record's own write.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "common/hex.h"
#include "game/commit.h"
#include "game/commit_writer.h"
#include "game/operation_worker.h"
#include "game/pipeline.h"
#include "game/status.h"
#include "launch/session_file.h"
#include "launch/session_rules.h"
#include "platform/lock_probe.h"
#include "records/encode_json.h"
#include "records/parse_json_record.h"
#include "release/check.h"
#include "platform/os_error.h"
#include "safe_fs/safe_fs.h"
#include "support/other_user_hold.h"
#include "support/result_matchers.h"
#include "pipeline_fixture.h"

namespace tarnwhistle::testing {
namespace {

using game::GameOperation;
using ::testing::ElementsAre;
using ::testing::SizeIs;

std::size_t requests_for(const TlsTestServer& server, std::string_view path) {
  std::size_t count = 0;
  for (const RecordedRequest& request : server.requests()) {
    count += request.path == path ? 1 : 0;
  }
  return count;
}

game::Commit read_commit(const std::filesystem::path& path) {
  auto commit = release::parse_json_record<game::Commit>(read_file(path));
  if (!commit) {
    throw std::runtime_error("commit record: " + commit.error());
  }
  return *commit;
}

TEST_F(PipelineTest, InstallLeavesOneGenerationItsFoldersAndItsDownloads) {
  const PublishedRelease release = publish({});
  const RunResult run_result = run(GameOperation::kInstall);
  ASSERT_THAT(run_result.result, Succeeded());
  EXPECT_EQ(run_result.progress.stage, "ready");
  EXPECT_EQ(run_result.progress.installed_version, "1.5.0");
  EXPECT_EQ(run_result.progress.available_version, "1.5.0");
  EXPECT_EQ(run_result.generation, 1u);

  // One id names the download, staging and version folders; staging is empty after the move.
  const std::vector<std::string> versions = entry_names(root() / "versions");
  ASSERT_THAT(versions, SizeIs(1));
  const std::string& id = versions[0];
  EXPECT_THAT(entry_names(root() / "downloads"), ElementsAre(id));
  EXPECT_THAT(entry_names(root() / "downloads" / id),
              ElementsAre("client.zip", "manifest.json", "manifest.sig"));
  EXPECT_THAT(entry_names(root() / "staging"), ::testing::IsEmpty());
  EXPECT_THAT(entry_names(root() / "versions" / id),
              ElementsAre("manifest.json", "manifest.sig", "payload"));
  EXPECT_EQ(read_file(root() / "versions" / id / "manifest.json"), release.manifest_bytes);
  EXPECT_EQ(read_file(root() / "versions" / id / "payload" / "data" / "a.bin"),
            std::string(70'000, 'f'));
  EXPECT_THAT(entry_names(root()), ElementsAre("client.lock", "downloads", "operation.lock",
                                               "staging", "state", "versions"));

  EXPECT_THAT(entry_names(root() / "state"), ElementsAre("0000000000000001.json"));
  const game::Commit commit = read_commit(root() / "state" / "0000000000000001.json");
  EXPECT_EQ(commit, (game::Commit{1, id, std::nullopt, 5,
                                  release::sha256_hex(release.manifest_bytes), "release-5",
                                  "build-5"}));
  EXPECT_EQ(read_file(root() / "state" / "0000000000000001.json"),
            R"({"generation":1,"active":")" + id + R"(","previous":null,"sequence":5,)" +
                R"("manifest_sha256":")" + commit.manifest_sha256 +
                R"(","release_id":"release-5","build_id":"build-5"})");

  const game::OperationStatus shown = status();
  EXPECT_EQ(shown.stage, "ready");
  // The commit updates the versions before the last stage change publishes them.
  EXPECT_EQ(shown.installed_version, "1.5.0");
  EXPECT_EQ(shown.available_version, "1.5.0");
}

TEST_F(PipelineTest, VerifyChecksTheActiveVersionWithoutTheServer) {
  publish({});
  ASSERT_THAT(run(GameOperation::kInstall).result, Succeeded());
  const std::size_t manifests = requests_for(server_, "/updates/game/desktop/manifest.json");

  const RunResult verified = run(GameOperation::kVerify);
  ASSERT_THAT(verified.result, Succeeded());
  EXPECT_EQ(verified.progress.stage, "ready");
  EXPECT_EQ(verified.progress.installed_version, "1.5.0");
  EXPECT_EQ(verified.progress.available_version, std::nullopt);
  EXPECT_EQ(requests_for(server_, "/updates/game/desktop/manifest.json"), manifests);
  EXPECT_THAT(entry_names(root() / "downloads"), SizeIs(1));
}

TEST_F(PipelineTest, VerifyWithoutAnyGenerationIsRefusedWhileRecovering) {
  const RunResult verified = run(GameOperation::kVerify);
  EXPECT_THAT(verified.result, FailedWith("Installation required"));
  EXPECT_EQ(verified.progress.stage, "recovering");
  // The root and its four folders exist once the locks were taken.
  EXPECT_THAT(entry_names(root()), ElementsAre("client.lock", "downloads", "operation.lock",
                                               "staging", "state", "versions"));
}

TEST_F(PipelineTest, RepairReinstallsADamagedVersionAndKeepsTheOldOne) {
  const PublishedRelease release = publish({});
  ASSERT_THAT(run(GameOperation::kInstall).result, Succeeded());
  const std::filesystem::path first = active_version();
  write_file(first / "payload" / "data" / "a.bin", std::string(70'000, 'x'));

  const RunResult damaged = run(GameOperation::kVerify);
  EXPECT_THAT(damaged.result, FailedWith("Installed files modified or damaged"));
  EXPECT_EQ(damaged.progress.stage, "integrity");
  // Install takes the short road, finds the damage and refuses likewise.
  EXPECT_THAT(run(GameOperation::kInstall).result,
              FailedWith("Installed files modified or damaged"));

  const RunResult repaired = run(GameOperation::kRepair);
  ASSERT_THAT(repaired.result, Succeeded());
  EXPECT_EQ(repaired.generation, 2u);
  const std::filesystem::path second = active_version();
  EXPECT_NE(second, first);
  const game::Commit commit = read_commit(root() / "state" / "0000000000000002.json");
  EXPECT_EQ(commit.previous, first.filename().string());
  EXPECT_EQ(commit.sequence, 5u);
  EXPECT_EQ(commit.manifest_sha256, release::sha256_hex(release.manifest_bytes));
  // Nothing installed is deleted: the damaged version stays as it was.
  EXPECT_EQ(read_file(first / "payload" / "data" / "a.bin"), std::string(70'000, 'x'));
  EXPECT_THAT(entry_names(root() / "versions"), SizeIs(2));
  EXPECT_THAT(run(GameOperation::kVerify).result, Succeeded());
}

TEST_F(PipelineTest, InstallOfTheCurrentReleaseTakesTheShortRoad) {
  const PublishedRelease release = publish({});
  ASSERT_THAT(run(GameOperation::kInstall).result, Succeeded());
  const RunResult again = run(GameOperation::kInstall);
  ASSERT_THAT(again.result, Succeeded());
  EXPECT_EQ(again.generation, 1u);
  EXPECT_EQ(requests_for(server_, release.archive_path), 1u);
  EXPECT_THAT(entry_names(root() / "state"), ElementsAre("0000000000000001.json"));
  EXPECT_THAT(entry_names(root() / "versions"), SizeIs(1));
  // The second run's download folder keeps its manifest and signature, and no archive.
  const std::vector<std::string> downloads = entry_names(root() / "downloads");
  ASSERT_THAT(downloads, SizeIs(2));
  int without_archive = 0;
  for (const std::string& id : downloads) {
    if (entry_names(root() / "downloads" / id) ==
        std::vector<std::string>{"manifest.json", "manifest.sig"}) {
      ++without_archive;
    }
  }
  EXPECT_EQ(without_archive, 1);
}

TEST_F(PipelineTest, LaunchInstallsANewerReleaseFirstThenStartsIt) {
  publish({});
  ASSERT_THAT(run(GameOperation::kInstall).result, Succeeded());
  publish(release_plan(6, "release-6", "build-6", "1.6.0"));
  const RunResult launched = run(GameOperation::kLaunch);
  ASSERT_THAT(launched.result, Succeeded());
  EXPECT_EQ(launched.generation, 2u);
  EXPECT_EQ(launches_, 1);
  EXPECT_EQ(launched_active_, active_version().filename().string());
  EXPECT_EQ(launched.progress.installed_version, "1.6.0");

  // Launching the current release again starts it without installing.
  const RunResult again = run(GameOperation::kLaunch);
  ASSERT_THAT(again.result, Succeeded());
  EXPECT_EQ(again.generation, 2u);
  EXPECT_EQ(launches_, 2);
}

struct ReplayCase {
  const char* name;
  ReleasePlan next;
  const char* refusal;
};

void PrintTo(const ReplayCase& replay, std::ostream* out) { *out << replay.name; }

class ReplayTest : public PipelineTest, public ::testing::WithParamInterface<ReplayCase> {};

TEST_P(ReplayTest, RefusesAndStillShowsTheAvailableVersion) {
  publish(release_plan(6, "release-6", "build-6", "1.6.0"));
  ASSERT_THAT(run(GameOperation::kInstall).result, Succeeded());
  publish(GetParam().next);
  const RunResult refused = run(GameOperation::kInstall);
  EXPECT_THAT(refused.result, FailedWith(GetParam().refusal));
  EXPECT_EQ(refused.progress.stage, "validating");
  EXPECT_EQ(refused.progress.available_version, GetParam().next.version);
  EXPECT_EQ(refused.progress.installed_version, "1.6.0");
  EXPECT_THAT(entry_names(root() / "state"), ElementsAre("0000000000000001.json"));
  // Repair is held to the same rule.
  EXPECT_THAT(run(GameOperation::kRepair).result, FailedWith(GetParam().refusal));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ReplayTest,
    ::testing::Values(
        ReplayCase{"Rollback",
                   release_plan(5, "release-5", "build-5", "1.5.0"),
                   "Replay refused"},
        ReplayCase{"EqualSequenceOtherBytes",
                   release_plan(6, "release-6", "build-6b", "1.6.1"),
                   "Equal sequence differs"},
        ReplayCase{"IdentityReused",
                   release_plan(7, "release-6", "build-7", "1.7.0"),
                   "Publication identity reused"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PipelineTest, FreeSpaceMustCoverPayloadArchiveAndMargin) {
  const PublishedRelease release = publish({});
  std::uint64_t need = game::kFreeSpaceMargin + release.manifest.archive.size;
  for (const auto& file : release.manifest.files) {
    need += file.size;
  }
  std::uint64_t available = need - 1;
  std::filesystem::path asked;
  steps_.free_space = [&](const std::filesystem::path& path) -> Result<std::uint64_t> {
    asked = path;
    return available;
  };
  const RunResult short_run = run(GameOperation::kInstall);
  EXPECT_THAT(short_run.result, FailedWith("Insufficient free disk space"));
  EXPECT_EQ(short_run.progress.stage, "space");
  EXPECT_EQ(asked, root());
  EXPECT_EQ(requests_for(server_, release.archive_path), 0u);

  available = need;
  EXPECT_THAT(run(GameOperation::kInstall).result, Succeeded());

  steps_.free_space = [](const std::filesystem::path&) -> Result<std::uint64_t> {
    return fail("Free space inspection refused: test");
  };
  EXPECT_THAT(run(GameOperation::kRepair).result,
              FailedWith("Free space inspection refused: test"));
}

TEST_F(PipelineTest, ArchiveWhoseDigestDiffersIsRefusedAndKept) {
  PublishedRelease release = publish({});
  // A server that answers other bytes of the announced length.
  std::string tampered = release.archive;
  tampered[tampered.size() / 2] ^= 1;
  server_.set(release.archive_path, Reply::ok(tampered));
  const RunResult refused = run(GameOperation::kInstall);
  EXPECT_THAT(refused.result, FailedWith("Archive hash refused"));
  EXPECT_EQ(refused.progress.stage, "archive");
  const std::vector<std::string> downloads = entry_names(root() / "downloads");
  ASSERT_THAT(downloads, SizeIs(1));
  EXPECT_EQ(read_file(root() / "downloads" / downloads[0] / "client.zip"), tampered);
  EXPECT_THAT(entry_names(root() / "staging"), ::testing::IsEmpty());
}

TEST_F(PipelineTest, AnAcknowledgementWithoutSessionBlocksEveryOperation) {
  std::filesystem::create_directories(root());
  write_file(root() / "client-ack.json.tmp", "{}");
  for (GameOperation kind : {GameOperation::kInstall, GameOperation::kVerify,
                             GameOperation::kRepair, GameOperation::kLaunch}) {
    const RunResult refused = run(kind);
    EXPECT_THAT(refused.result, FailedWith("Unattributed client ACK; inspection required"));
    EXPECT_EQ(refused.progress.stage, "trust");
  }
  EXPECT_THAT(entry_names(root()), ElementsAre("client-ack.json.tmp"));
}

// Both lock files stay held from the locking stage to the end of the run; only a launch is handed
// client.lock, and it is the very handle the pipeline holds, while operation.lock stays held.
TEST_F(PipelineTest, LocksAreHeldToTheEndAndOnlyALaunchIsHandedClientLock) {
  publish({});
  const auto state = [&](std::string_view name) {
    return cant_fail(platform::probe_lock(root() / name));
  };
  using platform::LockState;
  std::vector<std::pair<LockState, LockState>> seen_mid_run;
  const game::FreeSpace real_free_space = steps_.free_space;
  steps_.free_space = [&](const std::filesystem::path& path) {
    seen_mid_run.emplace_back(state("operation.lock"), state("client.lock"));
    return real_free_space(path);
  };
  std::vector<LockState> seen_by_launch;
  steps_.launch = [&](game::Operation& operation, platform::File lock,
                      const release::Manifest&) -> Status {
    ++launches_;
    seen_by_launch = {state("operation.lock"), state("client.lock")};
    lock.close();
    seen_by_launch.push_back(state("client.lock"));
    seen_by_launch.push_back(state("operation.lock"));
    game::set_stage(operation, game::stage::kStarted);
    return {};
  };

  for (GameOperation kind : {GameOperation::kInstall, GameOperation::kVerify,
                             GameOperation::kRepair, GameOperation::kInstall}) {
    ASSERT_THAT(run(kind).result, Succeeded());
    EXPECT_EQ(state("operation.lock"), LockState::kFree);
    EXPECT_EQ(state("client.lock"), LockState::kFree);
  }
  EXPECT_EQ(launches_, 0);
  EXPECT_THAT(seen_mid_run, SizeIs(2));
  for (const auto& [operation_lock, client_lock] : seen_mid_run) {
    EXPECT_EQ(operation_lock, LockState::kHeld);
    EXPECT_EQ(client_lock, LockState::kHeld);
  }

  // A failed run lets both go as well.
  steps_.free_space = [](const std::filesystem::path&) -> Result<std::uint64_t> {
    return fail("Free space inspection refused: test");
  };
  ASSERT_THAT(run(GameOperation::kRepair).result, FailedWith("Free space inspection refused: test"));
  EXPECT_EQ(state("operation.lock"), LockState::kFree);
  EXPECT_EQ(state("client.lock"), LockState::kFree);

  ASSERT_THAT(run(GameOperation::kLaunch).result, Succeeded());
  EXPECT_EQ(launches_, 1);
  EXPECT_THAT(seen_by_launch, ElementsAre(LockState::kHeld, LockState::kHeld, LockState::kFree,
                                          LockState::kHeld));
  EXPECT_EQ(state("operation.lock"), LockState::kFree);
}

// Every run starts from an empty progress record: entering "trust" shows no versions, whatever
// an earlier operation published.
TEST_F(PipelineTest, EnteringTrustPublishesNoVersions) {
  publish({});
  ASSERT_THAT(run(GameOperation::kInstall).result, Succeeded());
  ASSERT_EQ(status().installed_version, "1.5.0");
  write_file(root() / "client-ack.json", "{}");
  const RunResult refused = run(GameOperation::kInstall);
  ASSERT_THAT(refused.result, FailedWith("Unattributed client ACK; inspection required"));
  const game::OperationStatus shown = status();
  EXPECT_EQ(shown.stage, "trust");
  EXPECT_EQ(shown.installed_version, std::nullopt);
  EXPECT_EQ(shown.available_version, std::nullopt);
}

TEST_F(PipelineTest, AHeldClientLockStopsTheOperationWhileLocking) {
  std::filesystem::create_directories(root());
  auto held = safe_fs::open_lock_file(root() / "client.lock");
  ASSERT_THAT(held, Succeeded());
  const RunResult refused = run(GameOperation::kInstall);
  EXPECT_THAT(refused.result, FailedStartingWith("Filesystem refused: "));
  EXPECT_EQ(refused.progress.stage, "locking");
  held->close();
  publish({});
  EXPECT_THAT(run(GameOperation::kInstall).result, Succeeded());
}

// A lock file that another user owns is never used, held or not: while they hold it they would
// keep every game operation out. One of the user's own that an earlier build made 0644 is
// narrowed to 0600 and used.
TEST_F(PipelineTest, ALockFileOfAnotherUserStopsTheOperationWhileLocking) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "only root can give a file away";
  }
  for (const char* name : {"operation.lock", "client.lock"}) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all(root());
    std::filesystem::create_directories(root());
    let_others_through(scratch_.path(), root());
    write_file(root() / name, "");
    ASSERT_EQ(::chown((root() / name).c_str(), kNobody, kNobody), 0);
    OtherUserHold nobody(root() / name);
    ASSERT_EQ(nobody.take(), "held");
    const RunResult refused = run(GameOperation::kInstall);
    EXPECT_THAT(refused.result,
                FailedWith(wrap_text("Filesystem refused: {}", platform::kNotPrivateText)));
    EXPECT_EQ(refused.progress.stage, "locking");
  }
}

TEST_F(PipelineTest, AnEarlierBuildsOpenLockFilesAreNarrowedAndUsed) {
  std::filesystem::create_directories(root());
  for (const char* name : {"operation.lock", "client.lock"}) {
    write_file(root() / name, "");
    std::filesystem::permissions(root() / name, std::filesystem::perms(0644));
  }
  publish({});
  ASSERT_THAT(run(GameOperation::kInstall).result, Succeeded());
  for (const char* name : {"operation.lock", "client.lock"}) {
    EXPECT_EQ(std::filesystem::status(root() / name).permissions(), std::filesystem::perms(0600))
        << name;
  }
}

TEST_F(PipelineTest, TheLastSessionIsCheckedAndArchivedUnderTheLocks) {
  publish({});
  ASSERT_THAT(run(GameOperation::kInstall).result, Succeeded());
  const std::string active = active_version().filename().string();
  launch::Session session = plant_session(active);

  ASSERT_THAT(run(GameOperation::kVerify).result, Succeeded());
  EXPECT_FALSE(std::filesystem::exists(root() / "client-session.json"));
  EXPECT_FALSE(std::filesystem::exists(root() / "client-ack.json"));
  EXPECT_TRUE(std::filesystem::exists(root() / "client-session.previous.json"));

  // A session whose identity is not its version's release stops the run while locking.
  session.challenge = std::string(32, 'd');
  session.build_id = "build-other";
  ASSERT_THAT(launch::write_session(root(), session, launch::SessionWrite::kFirst), Succeeded());
  const RunResult refused = run(GameOperation::kVerify);
  EXPECT_THAT(refused.result, FailedWith("Client session signed identity refused"));
  EXPECT_EQ(refused.progress.stage, "locking");
  EXPECT_TRUE(std::filesystem::exists(root() / "client-session.json"));
}

TEST_F(PipelineTest, ABrokenChainStopsEveryOperationWhileRecovering) {
  publish({});
  ASSERT_THAT(run(GameOperation::kInstall).result, Succeeded());
  std::filesystem::remove(active_version() / "manifest.sig");
  const RunResult refused = run(GameOperation::kInstall);
  EXPECT_THAT(refused.result, FailedStartingWith("Filesystem refused: "));
  EXPECT_EQ(refused.progress.stage, "recovering");
}

// The final record's name is taken between the chain load and the commit (here by the free-space
// step): the move fails, the temporary record stays, and the next run commits the same number.
TEST_F(PipelineTest, AFailedFinalMoveLeavesTheTemporaryRecordAndTheNextRunCommitsAgain) {
  publish({});
  const game::FreeSpace real_free_space = steps_.free_space;
  steps_.free_space = [&](const std::filesystem::path& path) {
    std::filesystem::create_directories(root() / "state" / "0000000000000001.json");
    return real_free_space(path);
  };
  const RunResult refused = run(GameOperation::kInstall);
  EXPECT_THAT(refused.result, FailedWith("Destination already exists"));
  EXPECT_EQ(refused.progress.stage, "committing");
  EXPECT_EQ(refused.generation, 0u);
  std::filesystem::remove(root() / "state" / "0000000000000001.json");
  const std::vector<std::string> left = entry_names(root() / "state");
  ASSERT_THAT(left, SizeIs(1));
  EXPECT_TRUE(left[0].starts_with("0000000000000001.json.") && left[0].ends_with(".tmp"));
  EXPECT_THAT(entry_names(root() / "versions"), SizeIs(1)) << "moved, but never made current";

  steps_.free_space = real_free_space;
  const RunResult again = run(GameOperation::kInstall);
  ASSERT_THAT(again.result, Succeeded());
  EXPECT_EQ(again.generation, 1u);
  EXPECT_THAT(entry_names(root() / "state"), SizeIs(2));
  EXPECT_THAT(entry_names(root() / "versions"), SizeIs(2));
}

TEST_F(PipelineTest, ALeftoverTemporaryRecordIsIgnored) {
  publish({});
  std::filesystem::create_directories(root() / "state");
  write_file(root() / "state" / ("0000000000000001.json." + std::string(32, 'a') + ".tmp"),
             "torn");
  ASSERT_THAT(run(GameOperation::kInstall).result, Succeeded());
  EXPECT_THAT(entry_names(root() / "state"), SizeIs(2));
  EXPECT_THAT(run(GameOperation::kVerify).result, Succeeded());
}

// Cancels once the archive download has written its first bytes; the server holds the rest back
// until then.
TEST_F(PipelineTest, CancelDuringTheArchiveDownloadKeepsThePartialFile) {
  PublishedRelease release = publish({});
  Reply stalled = Reply::ok(release.archive);
  stalled.stall_after = release.archive.size() / 2;
  stalled.drip_bytes = 1024;
  server_.set(release.archive_path, stalled);

  std::thread worker([&] { run_worker(GameOperation::kInstall); });
  while (true) {
    const game::OperationStatus shown = status();
    if (shown.stage == "archive" && shown.downloaded > 0) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  shared_->cancel = true;
  server_.release_stalls();
  worker.join();

  const game::OperationStatus shown = status();
  EXPECT_EQ(shown.state, "cancelled");
  EXPECT_EQ(shown.stage, "archive");
  EXPECT_EQ(shown.message, "Opération annulée. Les fichiers et l’historique sont conservés.");
  EXPECT_GT(shown.downloaded, 0u);
  EXPECT_EQ(shown.total, release.archive.size());
  EXPECT_FALSE(shown.busy);
  const std::vector<std::string> downloads = entry_names(root() / "downloads");
  ASSERT_THAT(downloads, SizeIs(1));
  EXPECT_THAT(entry_names(root() / "downloads" / downloads[0]),
              ElementsAre("client.zip.part", "manifest.json", "manifest.sig"));

  // The next install starts over in a new download folder.
  shared_->cancel = false;
  server_.set(release.archive_path, Reply::ok(release.archive));
  ASSERT_THAT(run(GameOperation::kInstall).result, Succeeded());
  EXPECT_THAT(entry_names(root() / "downloads"), SizeIs(2));
}

// The generation record's own write (the last step of the commit): its final and temporary names
// and what each way of failing leaves in the state folder.
class CommitWriterTest : public PipelineTest {
 protected:
  CommitWriterTest() { std::filesystem::create_directories(state_); }

  static game::Commit commit(std::uint64_t generation) {
    return game::Commit{.generation = generation,
                        .active = std::string(32, 'b'),
                        .previous = std::string(32, 'a'),
                        .sequence = 7,
                        .manifest_sha256 = std::string(64, 'c'),
                        .release_id = "release-7",
                        .build_id = "build-7"};
  }

  Status write(const game::Commit& record) {
    return game::write_commit(game::new_operation(context_, shared_, GameOperation::kInstall),
                              record);
  }

  // The one record left in the state folder is the temporary one of `final_name`: that name, a
  // dot, 32 lower-case hexadecimal characters and ".tmp", holding the whole record.
  void expect_only_temporary_of(const std::string& final_name, const game::Commit& written) {
    const std::vector<std::string> left = entry_names(state_);
    ASSERT_THAT(left, SizeIs(1));
    const std::string& name = left[0];
    const std::string prefix = final_name + ".";
    ASSERT_TRUE(name.starts_with(prefix) && name.ends_with(".tmp")) << name;
    EXPECT_TRUE(is_lower_hex(name.substr(prefix.size(), name.size() - prefix.size() - 4), 32))
        << name;
    EXPECT_EQ(read_file(state_ / name), cant_fail(records::encode_json(written)));
  }

  std::filesystem::path state_ = root() / "state";
};

TEST_F(CommitWriterTest, TheRecordTakesItsSixteenDigitNameAndNothingElseStays) {
  for (const std::uint64_t generation :
       {std::uint64_t{1}, std::uint64_t{1'234'567}, game::kMaxGeneration}) {
    const game::Commit written = commit(generation);
    ASSERT_THAT(write(written), Succeeded());
    EXPECT_EQ(read_file(state_ / game::commit_file_name(generation)),
              cant_fail(records::encode_json(written)));
  }
  EXPECT_THAT(entry_names(state_), ElementsAre("0000000000000001.json", "0000000001234567.json",
                                               "9007199254740991.json"));
}

TEST_F(CommitWriterTest, ACancelAfterTheWriteLeavesOnlyTheTemporaryRecord) {
  shared_->cancel = true;
  EXPECT_THAT(write(commit(3)), FailedWith("Operation cancelled"));
  expect_only_temporary_of("0000000000000003.json", commit(3));
}

TEST_F(CommitWriterTest, AnExistingFinalRecordIsNeverReplaced) {
  write_file(state_ / "0000000000000002.json", "earlier");
  EXPECT_THAT(write(commit(2)), FailedWith("Destination already exists"));
  EXPECT_EQ(read_file(state_ / "0000000000000002.json"), "earlier");
  std::filesystem::remove(state_ / "0000000000000002.json");
  expect_only_temporary_of("0000000000000002.json", commit(2));
}

TEST_F(CommitWriterTest, ARecordThatCannotBeEncodedWritesNothing) {
  game::Commit broken = commit(1);
  broken.build_id = "build-\xff";
  EXPECT_THAT(write(broken), FailedWith("Cannot encode commit"));
  EXPECT_THAT(entry_names(state_), ::testing::IsEmpty());
}

}  // namespace
}  // namespace tarnwhistle::testing
