// Session validation and the identity comparisons.
#include "launch/session_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "launch/session_fixture.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::launch {
namespace {

using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;

TEST(ValidateSessionTest, AcceptsEachPhaseWithItsProcessIdentity) {
  const testing::TempDir root;
  EXPECT_THAT(validate_session(intent_session(root.path()), root.path()), Succeeded());
  Session session = started_session(root.path());
  EXPECT_THAT(validate_session(session, root.path()), Succeeded());
  session.phase = "acknowledged";
  EXPECT_THAT(validate_session(session, root.path()), Succeeded());
}

TEST(ValidateSessionTest, RefusesEachRuleWithItsText) {
  const testing::TempDir root;
  const std::filesystem::path& game_root = root.path();
  const struct {
    const char* name;
    std::function<void(Session&)> change;
    const char* text;
  } cases[] = {
      {"protocol 1", [](Session& s) { s.protocol = 1; },
       "Unknown client session protocol; inspection required"},
      {"upper-case challenge", [](Session& s) { s.challenge = "0123456789ABCDEF0123456789abcdef"; },
       "Invalid version reference"},
      {"short active", [](Session& s) { s.active = "abc"; }, "Invalid version reference"},
      {"phase Intent", [](Session& s) { s.phase = "Intent"; }, "Client session phase refused"},
      {"phase ready", [](Session& s) { s.phase = "ready"; }, "Client session phase refused"},
      {"exe name case",
       [&](Session& s) {
         s.exe = (game_root / "versions" / kActive / "payload" / "tarnwhistle.exe").string();
       },
       "Client session executable inconsistent"},
      {"exe in another version",
       [&](Session& s) { s.exe = client_executable_path(game_root, kChallenge).string(); },
       "Client session executable inconsistent"},
      {"exe with a dot component",
       [&](Session& s) {
         s.exe = (game_root / "versions" / kActive / "." / "payload" / "Tarnwhistle.exe").string();
       },
       "Client session executable inconsistent"},
      {"start_time upper case", [](Session& s) { s.start_time = "000000000000000A"; },
       "Client process time refused"},
      {"start_time 15 digits", [](Session& s) { s.start_time = "000000000000000"; },
       "Client process time refused"},
      {"intent with a start", [](Session& s) { s.start_time = "0000000000000001"; },
       "Client session process identity refused"},
      {"intent with a pid", [](Session& s) { s.pid = 7; },
       "Client session process identity refused"},
      {"started with pid 0",
       [](Session& s) {
         s.phase = "started";
         s.start_time = "0000000000000001";
       },
       "Client session process identity refused"},
      {"acknowledged without start",
       [](Session& s) {
         s.phase = "acknowledged";
         s.pid = 7;
       },
       "Client session process identity refused"},
      {"bad release id", [](Session& s) { s.release_id = "-x"; }, "Invalid identity"},
      {"bad compatibility id", [](Session& s) { s.compatibility_id = ""; }, "Invalid identity"},
  };
  for (const auto& c : cases) {
    Session session = intent_session(game_root);
    c.change(session);
    EXPECT_THAT(validate_session(session, game_root), FailedWith(c.text)) << c.name;
  }
}

TEST(ValidateSessionTest, ExeMayRepeatSeparators) {
  const testing::TempDir root;
  Session session = intent_session(root.path());
  session.exe =
      root.path().string() + "//versions/" + std::string(kActive) + "///payload/Tarnwhistle.exe";
  EXPECT_THAT(validate_session(session, root.path()), Succeeded());
}

TEST(ValidateSessionTest, RulesApplyInOrder) {
  const testing::TempDir root;
  Session session = intent_session(root.path());
  session.phase = "ready";
  session.release_id = "-x";
  EXPECT_THAT(validate_session(session, root.path()), FailedWith("Client session phase refused"));
  session.protocol = 3;
  EXPECT_THAT(validate_session(session, root.path()),
              FailedWith("Unknown client session protocol; inspection required"));
}

TEST(ValidateSessionTest, LinkOnTheExecutablePathIsRefused) {
  const testing::TempDir root;
  std::filesystem::create_directories(root / "elsewhere");
  std::filesystem::create_directory_symlink(root / "elsewhere", root / "versions");
  EXPECT_THAT(validate_session(intent_session(root.path()), root.path()),
              FailedWith("Link/reparse path refused"));
}

TEST(SessionIdentityTest, ComparesTheThreeIdentitiesExactly) {
  const testing::TempDir root;
  const Session session = intent_session(root.path());
  release::Manifest manifest;
  manifest.release_id = session.release_id;
  manifest.build_id = session.build_id;
  manifest.compatibility_id = session.compatibility_id;
  EXPECT_THAT(check_session_identity(session, manifest), Succeeded());
  for (std::string release::Manifest::*field :
       {&release::Manifest::release_id, &release::Manifest::build_id,
        &release::Manifest::compatibility_id}) {
    release::Manifest other = manifest;
    other.*field += "X";
    EXPECT_THAT(check_session_identity(session, other),
                FailedWith("Client session signed identity refused"));
  }
}

TEST(AckIdentityTest, EveryFieldMustMatchTheSession) {
  const testing::TempDir root;
  const Session session = started_session(root.path());
  const Ack ack{kProtocol,          session.challenge, session.pid,
                session.release_id, session.build_id,  session.compatibility_id};
  EXPECT_THAT(check_ack_identity(ack, session), Succeeded());
  const std::function<void(Ack&)> changes[] = {
      [](Ack& a) { a.protocol = 1; },
      [](Ack& a) { a.challenge.back() = '0'; },
      [](Ack& a) { a.pid += 1; },
      [](Ack& a) { a.release_id = "other"; },
      [](Ack& a) { a.build_id = "BUILD.20240611"; },
      [](Ack& a) { a.compatibility_id += "-"; },
  };
  for (const auto& change : changes) {
    Ack changed = ack;
    change(changed);
    EXPECT_THAT(check_ack_identity(changed, session), FailedWith("Client ACK identity refused"));
  }
}

TEST(PhaseTest, OnlyTheThreeExactTexts) {
  EXPECT_EQ(parse_phase("intent"), Phase::kIntent);
  EXPECT_EQ(parse_phase("started"), Phase::kStarted);
  EXPECT_EQ(parse_phase("acknowledged"), Phase::kAcknowledged);
  for (const char* text : {"", "Started", "intent ", "ready"}) {
    EXPECT_EQ(parse_phase(text), std::nullopt) << text;
  }
  EXPECT_EQ(phase_text(Phase::kAcknowledged), "acknowledged");
}

}  // namespace
}  // namespace tarnwhistle::launch
