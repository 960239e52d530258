// Proofs and the session archive.
#include "launch/session_archive.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/base64.h"
#include "launch/session_file.h"
#include "launch/session_fixture.h"
#include "platform/process.h"
#include "records/encode_json.h"
#include "records/parse_json_record.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::launch {
namespace {

using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;

class SessionArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session_ = started_session(root());
    ASSERT_THAT(write_session(root(), session_, SessionWrite::kFirst), Succeeded());
  }

  [[nodiscard]] const std::filesystem::path& root() const { return temp_.path(); }
  [[nodiscard]] std::filesystem::path ack() const { return root() / "client-ack.json"; }
  [[nodiscard]] std::filesystem::path ack_temp() const { return root() / "client-ack.json.tmp"; }
  [[nodiscard]] std::filesystem::path previous_file() const {
    return root() / "client-session.previous.json";
  }

  [[nodiscard]] Previous stored_previous() const {
    return cant_fail(release::parse_json_record<Previous>(testing::read_file(previous_file())));
  }
  void store_previous(const Previous& previous) const {
    testing::write_file(previous_file(), cant_fail(records::encode_json(previous)));
  }

  // Only the archive is left in the game root.
  void expect_only_archive_left() const {
    EXPECT_FALSE(std::filesystem::exists(ack()));
    EXPECT_FALSE(std::filesystem::exists(ack_temp()));
    EXPECT_FALSE(std::filesystem::exists(root() / "client-session.json"));
    std::size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(root())) {
      (void)entry;
      ++entries;
    }
    EXPECT_EQ(entries, 1u);
  }

  testing::TempDir temp_;
  Session session_;
};

TEST_F(SessionArchiveTest, WithoutAcknowledgementFilesProofsAreNull) {
  ASSERT_THAT(archive_session(root(), session_), Succeeded());
  EXPECT_EQ(
      testing::read_file(previous_file()),
      "{\"session\":" + cant_fail(serialize_session(session_)) + ",\"ack\":null,\"temp\":null}");
  expect_only_archive_left();
}

TEST_F(SessionArchiveTest, ProofsAreTheExactBytes) {
  const std::string ack_bytes = "{\"protocol\":2, \"odd\":\"\xff\"}\n";
  testing::write_file(ack(), ack_bytes);
  testing::write_file(ack_temp(), "");
  ASSERT_THAT(archive_session(root(), session_), Succeeded());
  const Previous previous = stored_previous();
  EXPECT_EQ(previous.session, session_);
  EXPECT_EQ(previous.ack, base64_encode(ack_bytes));
  EXPECT_EQ(previous.temp, "");  // an empty file is an empty proof, not null
  expect_only_archive_left();
}

TEST_F(SessionArchiveTest, OversizedAcknowledgementChangesNothing) {
  testing::write_file(ack(), std::string(4097, 'x'));
  EXPECT_THAT(archive_session(root(), session_), FailedWith("Client proof quota refused"));
  EXPECT_FALSE(std::filesystem::exists(previous_file()));
  EXPECT_TRUE(std::filesystem::exists(ack()));
  EXPECT_TRUE(std::filesystem::exists(root() / "client-session.json"));
  testing::write_file(ack(), std::string(4096, 'x'));
  EXPECT_THAT(archive_session(root(), session_), Succeeded());
}

TEST_F(SessionArchiveTest, StoredArchiveOfTheSameChallengeKeepsProofsThatAreGone) {
  store_previous({session_, base64_encode("old ack"), base64_encode("old temp")});
  testing::write_file(ack_temp(), "new temp");
  ASSERT_THAT(archive_session(root(), session_), Succeeded());
  const Previous previous = stored_previous();
  EXPECT_EQ(previous.ack, base64_encode("old ack"));
  EXPECT_EQ(previous.temp, base64_encode("new temp"));
}

TEST_F(SessionArchiveTest, StoredArchiveOfAnotherChallengeIsReplacedWhole) {
  Session older = intent_session(root());
  older.challenge = "11111111111111111111111111111111";
  store_previous({older, base64_encode("old ack"), base64_encode("old temp")});
  ASSERT_THAT(archive_session(root(), session_), Succeeded());
  EXPECT_EQ(stored_previous(), (Previous{session_, std::nullopt, std::nullopt}));
}

TEST_F(SessionArchiveTest, InterruptedArchiveIsCompletedByTheNextOne) {
  testing::write_file(ack(), "ack bytes");
  ASSERT_THAT(archive_session(root(), session_), Succeeded());
  // As if the first archive stopped before removing the session file.
  ASSERT_THAT(write_session(root(), session_, SessionWrite::kFirst), Succeeded());
  ASSERT_THAT(archive_session(root(), session_), Succeeded());
  EXPECT_EQ(stored_previous().ack, base64_encode("ack bytes"));
  expect_only_archive_left();
}

TEST_F(SessionArchiveTest, BadStoredArchiveStopsBeforeAnyAcknowledgementIsRead) {
  // An oversized acknowledgement would fail too: the stored archive is refused first.
  testing::write_file(ack(), std::string(4097, 'x'));
  const struct {
    Previous previous;
    const char* text;
  } cases[] = {
      {{session_, "QUJD\n", std::nullopt}, "Previous proof base64 refused"},
      {{session_, std::nullopt, "QUJ="}, "Previous proof base64 refused"},  // unused bits set
      {{session_, base64_encode(std::string(4097, 'y')), std::nullopt},
       "Previous session proof quota refused"},
  };
  for (const auto& c : cases) {
    store_previous(c.previous);
    const std::string stored = testing::read_file(previous_file());
    EXPECT_THAT(archive_session(root(), session_), FailedWith(c.text));
    EXPECT_EQ(testing::read_file(previous_file()), stored);
    EXPECT_TRUE(std::filesystem::exists(root() / "client-session.json"));
  }
  Previous invalid{session_, std::nullopt, std::nullopt};
  invalid.session.phase = "ready";
  store_previous(invalid);
  EXPECT_THAT(archive_session(root(), session_), FailedWith("Client session phase refused"));
}

TEST(ReadProofTest, FileWhoseSizeDisagreesWithItsBytesIsRefused) {
  // A /proc file reports size 0 and still reads as text: what was read is not what was sized.
  const std::filesystem::path status =
      std::filesystem::path("/proc") / std::to_string(platform::current_process_id()) / "stat";
  EXPECT_THAT(read_proof(status), FailedWith("Client proof changed"));
}

TEST(ReadProofTest, RefusesFoldersAndLinks) {
  const testing::TempDir root;
  EXPECT_THAT(read_proof(root / "missing"), ::testing::Optional(std::optional<std::string>()));
  std::filesystem::create_directory(root / "folder");
  EXPECT_THAT(read_proof(root / "folder"), FailedWith("Regular file required"));
  testing::write_file(root / "real", "x");
  std::filesystem::create_symlink(root / "real", root / "link");
  EXPECT_THAT(read_proof(root / "link"), FailedWith("Link/reparse path refused"));
}

}  // namespace
}  // namespace tarnwhistle::launch
