// Setup's inventory of a game root and the removal of what it lists: which files count as
// official, which roots are refused (inconsistent chain, pending or running client, strays,
// links), and a removal that never reaches through a link.
#include "game/inventory.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client_version.h"
#include "game/commit.h"
#include "game_fixture.h"
#include "launch/session_file.h"
#include "launch/session_rules.h"
#include "platform/process.h"
#include "records/encode_json.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"
#include "support/fake_game_client/fake_client.h"
#include "support/release_fixture.h"
#include "support/result_matchers.h"

namespace tarnwhistle::game {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedStartingWith;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;
using ::tarnwhistle::testing::write_file;
using Paths = std::vector<fs::path>;

constexpr std::string_view kFirst = "00000000000000000000000000000001";
constexpr std::string_view kSecond = "00000000000000000000000000000002";
constexpr std::string_view kDownload = "00000000000000000000000000000003";

class InventoryTest : public GameFixture {
 protected:
  InventoryTest() { fs::create_directories(root()); }

  [[nodiscard]] const fs::path& root() const { return context_->root; }

  // A fresh, empty game root for one case of a table.
  void use_root(std::string_view name) {
    Context context = base_context();
    context.root = scratch_ / name;
    reset_context(std::make_shared<Context>(std::move(context)));
    fs::create_directories(root());
  }

  static release::Manifest release_number(std::uint64_t sequence) {
    release::Manifest manifest = testing::sample_manifest();
    manifest.sequence = sequence;
    manifest.release_id = fmt::format("release-{}", sequence);
    manifest.build_id = fmt::format("build-{}", sequence);
    return manifest;
  }

  // Writes the signed manifest into `folder`; gives its digest.
  static std::string write_signed(const fs::path& folder, const release::Manifest& manifest,
                                  const testing::SigningKey& key = signing_key()) {
    const testing::SignedManifest signed_manifest = testing::sign_manifest(key, manifest);
    write_file(folder / "manifest.json", signed_manifest.manifest);
    write_file(folder / "manifest.sig", signed_manifest.signature);
    return release::sha256_hex(signed_manifest.manifest);
  }

  // versions/<reference> with its signed manifest and every payload file, committed as the
  // next generation.
  void install(std::string_view reference, const release::Manifest& manifest) {
    const fs::path folder = root() / "versions" / reference;
    const std::string sha256 = write_signed(folder, manifest);
    for (const release::InventoryFile& file : manifest.files) {
      write_file(folder / "payload" / file.path, "bytes of " + file.path);
    }
    const Commit commit{++generation_, std::string(reference), previous_,        manifest.sequence,
                        sha256,        manifest.release_id,    manifest.build_id};
    write_file(root() / "state" / commit_file_name(commit.generation),
               cant_fail(records::encode_json(commit)));
    previous_ = std::string(reference);
  }

  fs::path payload(std::string_view reference, std::string_view file) const {
    return root() / "versions" / reference / "payload" / file;
  }

  // downloads/<name> holding what a download leaves: the archive and the signed manifest.
  fs::path download(std::string_view name, bool archive = true, bool signature = true,
                    const testing::SigningKey& key = signing_key()) {
    const fs::path folder = root() / "downloads" / name;
    write_signed(folder, release_number(7), key);
    if (!signature) {
      fs::remove(folder / "manifest.sig");
    }
    if (archive) {
      write_file(folder / "client.zip", "zip");
    }
    return folder / "client.zip";
  }

  [[nodiscard]] Result<Paths> inventory() const {
    return inventory_game_files(root(), context_->trust);
  }

  std::uint64_t generation_ = 0;
  std::optional<std::string> previous_;
};

TEST_F(InventoryTest, EmptyRootListsNothing) {
  EXPECT_THAT(inventory(), ::testing::Optional(Paths{}));
  for (const char* folder : {"state", "versions", "downloads", "staging"}) {
    fs::create_directories(root() / folder);
  }
  EXPECT_THAT(inventory(), ::testing::Optional(Paths{}));
}

TEST_F(InventoryTest, ListsPayloadsOfEveryVersionThenVerifiedDownloadArchives) {
  install(kFirst, release_number(5));
  install(kSecond, release_number(6));
  fs::remove(payload(kSecond, "data/a.bin"));  // missing on disk, still official
  const fs::path archive = download(kDownload);
  download("not-a-version-reference");
  download("00000000000000000000000000000004", /*archive=*/false);
  download("00000000000000000000000000000005", /*archive=*/true, /*signature=*/false);
  write_file(root() / "downloads" / "00000000000000000000000000000006" / "client.zip.part", "z");
  write_file(root() / "staging" / "0123" / "payload" / "Tarnwhistle.exe", "staged");
  write_file(root() / "operation.lock", "");
  write_file(root() / "client.lock", "");

  EXPECT_THAT(inventory(), ::testing::Optional(Paths{
                               payload(kFirst, "Tarnwhistle.exe"),
                               payload(kFirst, "data/a.bin"),
                               payload(kSecond, "Tarnwhistle.exe"),
                               payload(kSecond, "data/a.bin"),
                               archive,
                           }));
}

TEST_F(InventoryTest, RefusesRootsSetupMustNotTouch) {
  const testing::SigningKey other = testing::SigningKey::generate();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"stray file under versions", [&] { write_file(root() / "versions" / "readme.txt", "hi"); },
       "Invalid version reference"},
      {"version name not unicode", [&] { fs::create_directories(root() / "versions" / "v\xff"); },
       "Invalid game version directory"},
      {"download name not unicode", [&] { fs::create_directories(root() / "downloads" / "d\xff"); },
       "Invalid download directory name"},
      {"download signed by an unknown key", [&] { download(kDownload, true, true, other); },
       "Historical signed metadata refused"},
      {"stale acknowledgement without a session",
       [&] { write_file(root() / "client-ack.json", "{}"); },
       "Unattributed client ACK; inspection required"},
      {"stale acknowledgement temporary without a session",
       [&] { write_file(root() / "client-ack.json.tmp", ""); },
       "Unattributed client ACK; inspection required"},
      {"folder in place of a payload file",
       [&] {
         install(kFirst, release_number(5));
         fs::remove(payload(kFirst, "data/a.bin"));
         fs::create_directories(payload(kFirst, "data/a.bin"));
       },
       "Official payload path is not a file"},
      {"folder in place of a download archive",
       [&] { fs::create_directories(download(kDownload, false)); },
       "Known download archive is not a file"},
      {"link in place of a payload file",
       [&] {
         install(kFirst, release_number(5));
         write_file(scratch_ / "outside.bin", "outside");
         fs::remove(payload(kFirst, "data/a.bin"));
         fs::create_symlink(scratch_ / "outside.bin", payload(kFirst, "data/a.bin"));
       },
       "Link/reparse path refused"},
      {"link in place of a download folder",
       [&] {
         fs::create_directories(root() / "downloads");
         fs::create_directory_symlink(root().parent_path(), root() / "downloads" / kDownload);
       },
       "Link/reparse path refused"},
      {"generation whose version lost its signature",
       [&] {
         install(kFirst, release_number(5));
         fs::remove(root() / "versions" / kFirst / "manifest.sig");
       },
       "Filesystem refused: No such file or directory (os error 2)"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    use_root(test.name);
    generation_ = 0;
    previous_.reset();
    test.arrange();
    EXPECT_THAT(inventory(), FailedWith(test.text));
  }
}

// A client session of the installed fake client, and the client itself when started.
class InventorySessionTest : public InventoryTest {
 protected:
  InventorySessionTest() {
    manifest_ = install_client_version(root());
    write_signed(root() / "versions" / kClientVersion, manifest_);
    executable_ = launch::client_executable_path(root(), kClientVersion);
  }

  ~InventorySessionTest() override {
    if (client_.valid()) {
      testing::kill_process(client_.id());
    }
  }

  [[nodiscard]] launch::Session session(std::string_view phase, std::uint32_t pid,
                                        std::string start) const {
    launch::Session session;
    session.protocol = launch::kProtocol;
    session.phase = phase;
    session.challenge = testing::kFakeChallenge;
    session.active = kClientVersion;
    session.exe = executable_.string();
    session.pid = pid;
    session.start_time = std::move(start);
    session.release_id = manifest_.release_id;
    session.build_id = manifest_.build_id;
    session.compatibility_id = manifest_.compatibility_id;
    return session;
  }

  // Starts the fake client holding client.lock, as a launch leaves it, and records its session.
  void start_client() {
    testing::FakeClientControl control;
    control.set_modes("no-ack");
    const platform::File lock = cant_fail(safe_fs::open_lock_file(root() / "client.lock"));
    const platform::File program = cant_fail(safe_fs::open_regular_file(executable_));
    client_ = cant_fail(platform::spawn_process(
        testing::fake_client_spawn(executable_, program, lock, root() / "client-ack.json")));
    const std::string start = cant_fail(platform::process_start_time(client_));
    ASSERT_THAT(launch::write_session(root(), session("started", client_.id(), start),
                                      launch::SessionWrite::kFirst),
                Succeeded());
  }

  // Ends the client and waits until the system sees it gone (it is another process: no clock).
  void end_client() {
    testing::kill_process(client_.id());
    for (int i = 0; i < 1000 && cant_fail(platform::process_running(client_)); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  release::Manifest manifest_;
  fs::path executable_;
  platform::Process client_;
};

TEST_F(InventorySessionTest, RunningClientBlocksTheInventoryUntilItHasExited) {
  start_client();
  EXPECT_THAT(inventory(), FailedWith("Game is running"));

  end_client();
  EXPECT_THAT(inventory(), ::testing::Optional(Paths{
                               payload(kClientVersion, "Tarnwhistle.exe"),
                               payload(kClientVersion, "release.json"),
                           }));
}

TEST_F(InventorySessionTest, SessionThatCannotBeAccountedForIsRefused) {
  launch::Session intent = session("intent", 0, std::string(launch::kNoStartTime));
  ASSERT_THAT(launch::write_session(root(), intent, launch::SessionWrite::kFirst), Succeeded());
  EXPECT_THAT(inventory(), FailedWith("Client start intent requires recovery"));

  launch::Session other_build = session("started", 4242, "00000000001a2b3c");
  other_build.challenge = intent.challenge;
  other_build.build_id = "build-other";
  ASSERT_THAT(launch::write_session(root(), other_build, launch::SessionWrite::kReplace),
              Succeeded());
  EXPECT_THAT(inventory(), FailedWith("Client session signed identity refused"));
}

class RemoveInventoryTest : public InventoryTest {
 protected:
  RemoveInventoryTest() {
    install(kFirst, release_number(5));
    archive_ = download(kDownload);
    listed_ = cant_fail(inventory());
  }

  fs::path archive_;
  Paths listed_;
};

TEST_F(RemoveInventoryTest, DeletesListedFilesAndKeepsFoldersAndRecords) {
  fs::remove(payload(kFirst, "data/a.bin"));  // already gone: passed over

  ASSERT_THAT(remove_inventory(listed_), Succeeded());
  for (const fs::path& path : listed_) {
    EXPECT_FALSE(fs::exists(path)) << path;
  }
  EXPECT_TRUE(fs::is_directory(payload(kFirst, "data")));
  EXPECT_TRUE(fs::exists(root() / "versions" / kFirst / "manifest.json"));
  EXPECT_TRUE(fs::exists(root() / "downloads" / kDownload / "manifest.sig"));
  EXPECT_TRUE(fs::exists(root() / "state" / commit_file_name(1)));
}

TEST_F(RemoveInventoryTest, StopsAtTheFirstFailureLeavingLaterFilesInPlace) {
  ASSERT_EQ(listed_.size(), 3u);
  Paths paths = listed_;
  const fs::path folder = root() / "not-a-file";
  fs::create_directories(folder);
  paths.insert(paths.begin() + 2, folder);

  EXPECT_THAT(remove_inventory(paths), FailedStartingWith("Filesystem refused: "));
  EXPECT_FALSE(fs::exists(paths[0]));
  EXPECT_FALSE(fs::exists(paths[1]));
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(fs::exists(paths[3]));
}

TEST_F(RemoveInventoryTest, NeverDeletesThroughALinkPlantedAfterTheInventory) {
  const fs::path outside = scratch_ / "outside";
  write_file(outside / "a.bin", "keep me");
  write_file(outside / "Tarnwhistle.exe", "keep me too");
  struct Case {
    const char* name;
    std::function<void()> plant;
  };
  const Case cases[] = {
      {"link in place of the listed file",
       [&] {
         fs::remove(payload(kFirst, "data/a.bin"));
         fs::create_symlink(outside / "a.bin", payload(kFirst, "data/a.bin"));
       }},
      {"link in place of a folder above it",
       [&] {
         fs::remove_all(root() / "versions" / kFirst / "payload");
         fs::create_directory_symlink(outside, root() / "versions" / kFirst / "payload");
       }},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    test.plant();
    EXPECT_THAT(remove_inventory(listed_), FailedWith("Link/reparse path refused"));
    EXPECT_EQ(testing::read_file(outside / "a.bin"), "keep me");
    EXPECT_EQ(testing::read_file(outside / "Tarnwhistle.exe"), "keep me too");
    EXPECT_TRUE(fs::exists(archive_));
  }
}

}  // namespace
}  // namespace tarnwhistle::game
