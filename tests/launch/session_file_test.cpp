// Writing and reading client-session.json.
#include "launch/session_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "launch/session_fixture.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::launch {
namespace {

using ::tarnwhistle::testing::FailedStartingWith;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;

class SessionFileTest : public ::testing::Test {
 protected:
  [[nodiscard]] const std::filesystem::path& root() const { return temp_.path(); }
  [[nodiscard]] std::filesystem::path file() const { return root() / "client-session.json"; }
  [[nodiscard]] std::filesystem::path temporary() const {
    return root() / ("client-session." + std::string(kChallenge) + ".tmp");
  }
  testing::TempDir temp_;
};

TEST_F(SessionFileTest, WritesCompactRecordAndReadsItBack) {
  const Session session = intent_session(root());
  ASSERT_THAT(write_session(root(), session, SessionWrite::kFirst), Succeeded());
  EXPECT_EQ(testing::read_file(file()),
            "{\"protocol\":2,\"phase\":\"intent\",\"challenge\":\"" + std::string(kChallenge) +
                "\",\"active\":\"" + std::string(kActive) + "\",\"exe\":\"" + session.exe +
                "\",\"pid\":0,\"start_time\":\"0000000000000000\",\"release_id\":\"tarnwhistle-"
                "1.4.0\",\"build_id\":\"build.20240611\",\"compatibility_id\":\"compat-3\"}");
  EXPECT_FALSE(std::filesystem::exists(temporary()));
  EXPECT_THAT(read_session(root()), ::testing::Optional(::testing::Optional(session)));
}

TEST_F(SessionFileTest, AbsentFileReadsAsNone) {
  EXPECT_THAT(read_session(root()), ::testing::Optional(std::optional<Session>()));
}

TEST_F(SessionFileTest, FirstWriteNeverReplacesAStoredSession) {
  ASSERT_THAT(write_session(root(), intent_session(root()), SessionWrite::kFirst), Succeeded());
  const std::string stored = testing::read_file(file());
  EXPECT_THAT(write_session(root(), started_session(root()), SessionWrite::kFirst),
              FailedWith("Destination already exists"));
  EXPECT_EQ(testing::read_file(file()), stored);
  // The failed write leaves its temporary file; nothing removes it.
  EXPECT_TRUE(std::filesystem::exists(temporary()));
}

TEST_F(SessionFileTest, ReplacingWritesFollowTheChallengeInAnyPhaseOrder) {
  EXPECT_THAT(write_session(root(), started_session(root()), SessionWrite::kReplace),
              FailedWith("Client session disappeared"));
  ASSERT_THAT(write_session(root(), intent_session(root()), SessionWrite::kFirst), Succeeded());
  Session session = started_session(root());
  ASSERT_THAT(write_session(root(), session, SessionWrite::kReplace), Succeeded());
  session.phase = "acknowledged";
  ASSERT_THAT(write_session(root(), session, SessionWrite::kReplace), Succeeded());
  EXPECT_THAT(write_session(root(), intent_session(root()), SessionWrite::kReplace), Succeeded());
  EXPECT_THAT(read_session(root()),
              ::testing::Optional(::testing::Optional(intent_session(root()))));

  Session other = started_session(root());
  other.challenge = "11111111111111111111111111111111";
  EXPECT_THAT(write_session(root(), other, SessionWrite::kReplace),
              FailedWith("Client session changed"));
  EXPECT_THAT(read_session(root()),
              ::testing::Optional(::testing::Optional(intent_session(root()))));
}

TEST_F(SessionFileTest, InvalidSessionTouchesNothing) {
  Session session = intent_session(root());
  session.phase = "ready";
  EXPECT_THAT(write_session(root(), session, SessionWrite::kFirst),
              FailedWith("Client session phase refused"));
  EXPECT_TRUE(std::filesystem::is_empty(root()));
}

TEST_F(SessionFileTest, OversizedEncodingWritesNothing) {
  // A game root long enough that the executable path alone nearly fills 4096 bytes.
  std::filesystem::path long_root = root();
  for (int i = 0; i < 19; ++i) {
    long_root /= std::string(200, static_cast<char>('a' + i));
  }
  const Session session = intent_session(long_root);
  ASSERT_LT(session.exe.size(), 4096u);
  EXPECT_THAT(write_session(long_root, session, SessionWrite::kFirst),
              FailedWith("Session size refused"));
  EXPECT_TRUE(std::filesystem::is_empty(root()));
}

TEST_F(SessionFileTest, StoredBytesAreReadStrictlyAndValidated) {
  const Session session = intent_session(root());
  const std::string exe = session.exe;
  const std::string array_form = "[2,\"intent\",\"" + std::string(kChallenge) + "\",\"" +
                                 std::string(kActive) + "\",\"" + exe +
                                 "\",0,\"0000000000000000\",\"tarnwhistle-1.4.0\","
                                 "\"build.20240611\",\"compat-3\"]";
  testing::write_file(file(), array_form);
  EXPECT_THAT(read_session(root()), ::testing::Optional(::testing::Optional(session)));

  const struct {
    std::string bytes;
    const char* text;
  } refused[] = {
      {"", "Metadata size refused"},
      {std::string(4097, ' '), "Metadata size refused"},
      {"\xef\xbb\xbf" + array_form, "JSON size/BOM refused"},
      {array_form + "x", "Strict JSON refused: trailing characters at line 1 column "},
      {"{\"protocol\":2,\"extra\":1}", "Strict JSON refused: unknown field `extra`"},
      {"[2]", "Strict JSON refused: invalid length 1, expected struct Session with 10 elements"},
      {"[3" + array_form.substr(2), "Unknown client session protocol; inspection required"},
  };
  for (const auto& r : refused) {
    testing::write_file(file(), r.bytes);
    EXPECT_THAT(read_session(root()), FailedStartingWith(r.text)) << r.bytes.substr(0, 40);
  }
}

TEST_F(SessionFileTest, LinkedSessionFileIsRefused) {
  testing::write_file(root() / "elsewhere.json", "{}");
  std::filesystem::create_symlink(root() / "elsewhere.json", file());
  EXPECT_THAT(read_session(root()), FailedWith("Link/reparse path refused"));
}

}  // namespace
}  // namespace tarnwhistle::launch
