// File hashing and the installed-payload check against an inventory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/hash_file.h"
#include "game/verify_payload.h"
#include "game_fixture.h"
#include "release/check.h"
#include "support/result_matchers.h"

namespace tarnwhistle::game {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedStartingWith;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;
using ::tarnwhistle::testing::write_file;

class PayloadTest : public GameFixture {
 protected:
  PayloadTest() {
    add("Tarnwhistle.exe", "MZ game");
    add("data/a.pak", std::string(200'000, 'a'));
    add("data/levels/one.lvl", "level one");
    add("empty.txt", "");
  }

  // Lists a file in the inventory and writes it into the payload.
  void add(const std::string& path, const std::string& bytes) {
    manifest_.files.push_back({path, bytes.size(), release::sha256_hex(bytes)});
    write_file(payload_ / path, bytes);
  }

  Status verify() const { return verify_payload(*engine_.shared, payload_, manifest_); }

  fs::path payload_ = scratch_ / "payload";
  release::Manifest manifest_;
};

TEST_F(PayloadTest, HashFileGivesTheDigestOfAFileOfTheExpectedSize) {
  const std::string bytes(300'001, 'x');
  write_file(scratch_ / "f", bytes);
  EXPECT_EQ(hash_file(operation(), scratch_ / "f", bytes.size()), release::sha256_hex(bytes));
  write_file(scratch_ / "empty", "");
  EXPECT_EQ(hash_file(operation(), scratch_ / "empty", 0), release::sha256_hex(""));
}

TEST_F(PayloadTest, HashFileRefusals) {
  write_file(scratch_ / "f", "12345");
  EXPECT_THAT(hash_file(operation(), scratch_ / "f", 4), FailedWith("Installed file size mismatch"));
  EXPECT_THAT(hash_file(operation(), scratch_ / "f", 6), FailedWith("Installed file size mismatch"));
  EXPECT_THAT(hash_file(operation(), scratch_ / "missing", 1),
              FailedStartingWith("Filesystem refused: "));
  EXPECT_THAT(hash_file(operation(), scratch_.path(), 1), FailedWith("Regular file required"));
  ASSERT_EQ(::mkfifo((scratch_ / "fifo").c_str(), 0600), 0);
  EXPECT_THAT(hash_file(operation(), scratch_ / "fifo", 0), FailedWith("Regular file required"));
  fs::create_symlink(scratch_ / "f", scratch_ / "link");
  EXPECT_THAT(hash_file(operation(), scratch_ / "link", 5), FailedWith("Link/reparse path refused"));
  engine_.shared->cancel = true;
  EXPECT_THAT(hash_file(operation(), scratch_ / "f", 5), FailedWith("Operation cancelled"));
}

TEST_F(PayloadTest, ExactPayloadPasses) { EXPECT_THAT(verify(), Succeeded()); }

TEST_F(PayloadTest, PayloadFolderItself) {
  fs::remove_all(payload_);
  EXPECT_THAT(verify(), FailedStartingWith("Filesystem refused: "));
  write_file(payload_, "a file");
  EXPECT_THAT(verify(), FailedWith("Installed payload missing"));
  fs::remove(payload_);
  fs::create_directories(scratch_ / "real");
  fs::create_directory_symlink(scratch_ / "real", payload_);
  EXPECT_THAT(verify(), FailedWith("Link/reparse path refused"));
}

// Neither a FIFO nor a socket is a folder; a socket cannot even be opened, yet it is there.
TEST_F(PayloadTest, PayloadPathOfAnotherKindIsMissing) {
  fs::remove_all(payload_);
  ASSERT_EQ(::mkfifo(payload_.c_str(), 0600), 0);
  EXPECT_THAT(verify(), FailedWith("Installed payload missing"));
  fs::remove(payload_);

  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(payload_.native().size(), sizeof(address.sun_path));
  payload_.native().copy(address.sun_path, payload_.native().size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  EXPECT_THAT(verify(), FailedWith("Installed payload missing"));
  ::close(listener);
}

TEST_F(PayloadTest, EveryDepartureFromTheInventoryIsRefused) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"extra empty file", [](const fs::path& p) { write_file(p / "data/new.tmp", ""); },
       "Unexpected installed file"},
      {"name differs in case",
       [](const fs::path& p) { fs::rename(p / "empty.txt", p / "Empty.txt"); },
       "Unexpected installed file"},
      {"empty folder",
       [](const fs::path& p) { fs::create_directories(p / "data/cache"); },
       "Unexpected installed directory"},
      {"shortened", [](const fs::path& p) { fs::resize_file(p / "data/a.pak", 199'999); },
       "Installed file size mismatch"},
      {"changed", [](const fs::path& p) { write_file(p / "data/levels/one.lvl", "level 0ne"); },
       "Installed files modified or damaged"},
      {"missing", [](const fs::path& p) { fs::remove(p / "Tarnwhistle.exe"); },
       "Installed files missing"},
      // Missing files are counted only after the walk, so anything unexpected is told first.
      {"missing, and an extra file elsewhere",
       [](const fs::path& p) {
         fs::remove(p / "Tarnwhistle.exe");
         write_file(p / "data/levels/two.lvl", "");
       },
       "Unexpected installed file"},
      {"parent of a missing file left empty",
       [](const fs::path& p) { fs::remove(p / "data/levels/one.lvl"); },
       "Installed files missing"},
      {"file link",
       [](const fs::path& p) { fs::create_symlink(p / "empty.txt", p / "data/link"); },
       "Link/reparse path refused"},
      {"listed file replaced by a link",
       [](const fs::path& p) {
         fs::rename(p / "empty.txt", p / "data/elsewhere.txt");
         fs::create_symlink(p / "data/elsewhere.txt", p / "empty.txt");
       },
       "Link/reparse path refused"},
      {"folder link",
       [](const fs::path& p) { fs::create_directory_symlink(p / "data", p / "more"); },
       "Link/reparse path refused"},
      {"listed file replaced by a FIFO",
       [](const fs::path& p) {
         fs::remove(p / "empty.txt");
         ASSERT_EQ(::mkfifo((p / "empty.txt").c_str(), 0600), 0);
       },
       "Regular file required"},
      {"extra FIFO",
       [](const fs::path& p) { ASSERT_EQ(::mkfifo((p / "pipe").c_str(), 0600), 0); },
       "Unexpected installed file"},
      // "\" is a name character here: "data\a.pak" must not pass for data/a.pak.
      {"backslash name standing in for a path",
       [](const fs::path& p) { fs::rename(p / "data/a.pak", p / "data\\a.pak"); },
       "Path segment refused"},
      {"name that is not UTF-8",
       [](const fs::path& p) { write_file(p / "bad\xFFname", ""); }, "Invalid installed path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path copy = scratch_ / "copy";
    fs::remove_all(copy);
    fs::copy(payload_, copy, fs::copy_options::recursive);
    c.change(copy);
    EXPECT_THAT(verify_payload(*engine_.shared, copy, manifest_), FailedWith(c.text));
  }
}

TEST_F(PayloadTest, TopLevelInventoryAllowsNoFolder) {
  manifest_.files.clear();
  fs::remove_all(payload_);
  add("Tarnwhistle.exe", "MZ");
  EXPECT_THAT(verify(), Succeeded());
  fs::create_directories(payload_ / "data");
  EXPECT_THAT(verify(), FailedWith("Unexpected installed directory"));
}

TEST_F(PayloadTest, CancellationStopsTheWalk) {
  engine_.shared->cancel = true;
  EXPECT_THAT(verify(), FailedWith("Operation cancelled"));
}

}  // namespace
}  // namespace tarnwhistle::game
