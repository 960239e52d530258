// The accepted launcher state and the replay rule.
#include "update/launcher_state.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "records/encode_json.h"
#include "release/check.h"
#include "support/open_entry.h"
#include "support/result_matchers.h"
#include "update/bootstrap_paths.h"
#include "update/helper_bundle.h"
#include "update/private_entry.h"
#include "update_fixture.h"

namespace tarnwhistle::update_core {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedStartingWith;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;
using ::tarnwhistle::testing::write_file;

// Accepted states live in the kToken transaction folder and downloads in kOtherToken's, so
// verifying a download never overwrites the accepted publication.
constexpr std::string_view kToken = "0123456789abcdef0123456789abcdef";
constexpr std::string_view kOtherToken = "fedcba9876543210fedcba9876543210";

class LauncherStateTest : public testing::UpdateTest {
 protected:
  // A publication of `sequence` and `version` kept in transaction-<token>, signed by `key`.
  testing::SignedPublication keep_publication(std::string_view token, std::uint64_t sequence,
                                              std::string_view version,
                                              const testing::SigningKey& key = testing::shared_key(),
                                              std::string_view executable = "new launcher") {
    // The publication and signature are written into the transaction folder, which transaction_dir
    // resolves and cant_fail unwraps.
    update::Manifest manifest = testing::sample_publication(executable);
    manifest.sequence = sequence;
    manifest.version = std::string(version);
    testing::SignedPublication kept = testing::sign_publication(key, manifest);
    const fs::path folder = cant_fail(transaction_dir(context_, token));
    write_file(folder / "launcher.json", kept.publication);
    write_file(folder / "launcher.sig", kept.signature);
    return kept;
  }

  void write_state(const update::State& state) {
    // The state file is written raw, without checks, so tests can plant states the reader must
    // refuse.
    write_file(context_.bootstrap / "launcher-state.json", cant_fail(records::encode_json(state)));
  }

  // The state that accepts what keep_publication kept.
  update::State accepted_state(const testing::SignedPublication& kept, std::uint64_t sequence,
                               std::string_view version, std::string_view token = kToken) {
    // The digest covers the exact publication bytes, so any other byte sequence with equal values
    // no longer matches it.
    return update::State{1, sequence, release::sha256_hex(kept.publication), std::string(version),
                         std::string(token)};
  }

  // Format 1, sequence 4, no digest, version 2.1.0, no token: the state of this build's own
  // config, which an absent state file reads as.
  const update::State initial_{1, 4, std::nullopt, "2.1.0", std::nullopt};
};

TEST_F(LauncherStateTest, AbsentOrInitialStateIsThisBuildsOwn) {
  EXPECT_EQ(read_state(context_), initial_);
  EXPECT_EQ(initial_state(context_), initial_);
  write_state(initial_);
  EXPECT_EQ(read_state(context_), initial_);
}

TEST_F(LauncherStateTest, AnAcceptedStateIsReverifiedFromItsTransactionFolder) {
  const auto kept = keep_publication(kToken, 7, "2.3.0");
  write_state(accepted_state(kept, 7, "2.3.0"));
  // Reading the state checks it against the publication kept in its transaction folder.
  EXPECT_EQ(read_state(context_), accepted_state(kept, 7, "2.3.0"));
}

TEST_F(LauncherStateTest, APublicationAcceptedUnderAnOlderKeyAndFloorStillAuthenticates) {
  static const testing::SigningKey old_key = testing::SigningKey::generate();
  update::LauncherConfig config = context_.config;
  // The old key becomes a historical trust entry and the floor is raised to 9, above the kept
  // sequence 7, yet the accepted publication still authenticates.
  config.trust.historical.push_back(testing::trust_entry(old_key, testing::test_policy()));
  config.update.minimum_sequence = 9;
  context_.config = config;
  const auto kept = keep_publication(kToken, 7, "2.3.0", old_key);
  write_state(accepted_state(kept, 7, "2.3.0"));
  EXPECT_THAT(read_state(context_), Succeeded());
}

TEST_F(LauncherStateTest, RefusesEveryInvalidStateAndLeavesItInPlace) {
  const auto kept = keep_publication(kToken, 7, "2.3.0");
  const update::State good = accepted_state(kept, 7, "2.3.0");
  // changed edits the valid accepted state and changed_initial the initial one, each returning the
  // encoded bytes.
  const auto changed = [&](auto change) {
    update::State state = good;
    change(state);
    return cant_fail(records::encode_json(state));
  };
  const auto changed_initial = [&](auto change) {
    update::State state = initial_;
    change(state);
    return cant_fail(records::encode_json(state));
  };
  // The valid digest upper-cased, used to show only lowercase matches.
  std::string upper_digest = *good.manifest_sha256;
  for (char& c : upper_digest) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  const struct {
    std::string name;
    std::string bytes;
    std::string_view text;
    // The Strict JSON refusal carries parser detail after its prefix, so that case matches only
    // the start.
    bool prefix_only = false;
  } cases[] = {
      {"empty", "", "Metadata size refused"},
      {"over 4096 bytes", std::string(4097, ' '), "Metadata size refused"},
      {"not a state", R"({"format":1})", "Strict JSON refused: ", true},
      {"format 2", changed_initial([](auto& s) { s.format = 2; }), "Launcher state refused"},
      {"sequence 0", changed_initial([](auto& s) { s.sequence = 0; }), "Launcher state refused"},
      {"sequence 2^53", changed_initial([](auto& s) { s.sequence = release::kMaxSequence + 1; }),
       "Launcher state refused"},
      {"bad version", changed_initial([](auto& s) { s.version = "2.1"; }), "Invalid version"},
      {"digest without token", changed([](auto& s) { s.accepted.reset(); }),
       "Launcher state authentication reference missing"},
      {"token without digest", changed([](auto& s) { s.manifest_sha256.reset(); }),
       "Launcher state authentication reference missing"},
      {"initial state of sequence 5", changed_initial([](auto& s) { s.sequence = 5; }),
       "Launcher initial state identity refused"},
      {"initial state of another version", changed_initial([](auto& s) { s.version = "2.1.1"; }),
       "Launcher initial state identity refused"},
      {"token in upper case", changed([](auto& s) { s.accepted = "0123456789ABCDEF0123456789abcdef"; }),
       "Launcher token refused"},
      {"transaction folder missing", changed([&](auto& s) { s.accepted = std::string(kOtherToken); }),
       "Filesystem refused: No such file or directory (os error 2)"},
      {"digest in upper case", changed([&](auto& s) { s.manifest_sha256 = upper_digest; }),
       "Launcher accepted state identity refused"},
      {"another sequence", changed([](auto& s) { s.sequence = 8; }),
       "Launcher accepted state identity refused"},
      {"another version", changed([](auto& s) { s.version = "2.3.1"; }),
       "Launcher accepted state identity refused"},
  };
  // Each case writes its bytes, expects its exact refusal, and then checks the file was left byte
  // for byte in place.
  for (const auto& c : cases) {
    write_file(context_.bootstrap / "launcher-state.json", c.bytes);
    if (c.prefix_only) {
      EXPECT_THAT(read_state(context_), FailedStartingWith(c.text)) << c.name;
    } else {
      EXPECT_THAT(read_state(context_), FailedWith(c.text)) << c.name;
    }
    EXPECT_EQ(testing::read_file(context_.bootstrap / "launcher-state.json"), c.bytes) << c.name;
  }
}

// The transaction folder authenticates the accepted state and holds the publication that an apply
// or a recovery verifies: while other users could change the folder or either of its files,
// neither reader uses what it holds.
TEST_F(LauncherStateTest, APublicationOthersCouldChangeIsNotUsed) {
  const auto kept = keep_publication(kToken, 7, "2.3.0");
  const fs::path folder = cant_fail(transaction_dir(context_, kToken));
  for (const fs::path& entry : {folder, folder / "launcher.json", folder / "launcher.sig"}) {
    for (const testing::Opening how : testing::kOpenings) {
      SCOPED_TRACE(entry.filename().string() + " " + std::string(testing::opening_name(how)));
      // The state file is removed first, so the verify refusal comes from the folder itself and
      // not from a state.
      fs::remove(context_.bootstrap / "launcher-state.json");
      // Each entry is opened to other users in each way testing::kOpenings lists; both readers
      // must then refuse it.
      testing::open_up(entry, how);
      EXPECT_THAT(verify_downloaded_publication(context_, folder),
                  FailedWith(kBootstrapEntryShared));
      write_state(accepted_state(kept, 7, "2.3.0"));
      EXPECT_THAT(read_state(context_), FailedWith(kBootstrapEntryShared));
      // Closing the entry again makes the same state readable, so the refusal came only from the
      // opening.
      testing::close_up(entry);
      EXPECT_THAT(read_state(context_), Succeeded());
    }
  }
}

TEST_F(LauncherStateTest, ATamperedTransactionFolderNoLongerAuthenticates) {
  const auto kept = keep_publication(kToken, 7, "2.3.0");
  write_state(accepted_state(kept, 7, "2.3.0"));
  const fs::path folder = cant_fail(transaction_dir(context_, kToken));
  // Re-indented: the same values, other bytes.
  const std::string reindented = std::string(" ") + kept.publication;
  write_file(folder / "launcher.json", reindented);
  EXPECT_THAT(read_state(context_), FailedWith("Launcher signature refused"));
  fs::remove(folder / "launcher.json");
  // A missing publication file is a filesystem refusal.
  EXPECT_THAT(read_state(context_),
              FailedWith("Filesystem refused: No such file or directory (os error 2)"));
  write_file(folder / "launcher.json", kept.publication);
  // Dropping the first character of the signature is refused on its size.
  write_file(folder / "launcher.sig", kept.signature.substr(1));
  EXPECT_THAT(read_state(context_), FailedWith("Launcher metadata size refused"));
}

// The replay rule against an accepted state of sequence 7 and against the initial state.
class ReplayRuleTest : public LauncherStateTest {
 protected:
  // A downloaded publication in transaction-<other token>.
  Result<DownloadedPublication> download(std::uint64_t sequence, std::string_view version,
                                         std::string_view executable = "new launcher") {
    // The download is kept and verified under kOtherToken, leaving the accepted folder untouched.
    keep_publication(kOtherToken, sequence, version, testing::shared_key(), executable);
    return verify_downloaded_publication(context_,
                                         cant_fail(transaction_dir(context_, kOtherToken)));
  }
};

TEST_F(ReplayRuleTest, AgainstAnAcceptedStateOnlyNewerOrTheVeryPublicationPass) {
  const auto kept = keep_publication(kToken, 7, "2.3.0");
  write_state(accepted_state(kept, 7, "2.3.0"));
  // Sequence 6 is older than the accepted 7 and is refused as a replay.
  EXPECT_THAT(download(6, "2.2.0"), FailedWith("Launcher replay refused"));
  const auto newer = download(8, "2.4.0");
  ASSERT_THAT(newer, Succeeded());
  EXPECT_EQ(newer->manifest.sequence, 8U);
  // The verified bytes are exactly the bytes in the folder, compared by digest.
  EXPECT_EQ(release::sha256_hex(newer->bytes), release::sha256_hex(testing::read_file(
                                                   cant_fail(transaction_dir(context_, kOtherToken)) /
                                                   "launcher.json")));
  // Equal sequence: the same document passes, another one does not.
  EXPECT_THAT(download(7, "2.3.0"), Succeeded());
  // Sequence 7 with other executable bytes or with version 2.3.1 is a different document and is
  // refused.
  EXPECT_THAT(download(7, "2.3.0", "another build"), FailedWith("Launcher replay refused"));
  EXPECT_THAT(download(7, "2.3.1"), FailedWith("Launcher replay refused"));
}

TEST_F(ReplayRuleTest, AgainstTheInitialStateOnlyTheInstalledBuildAnnouncedAgainPasses) {
  // The pointer names the bundle of the installed launcher bytes and the launcher as target, so an
  // equal-version publication can be compared with the installed build.
  const std::string bundle = cant_fail(install_helper_bundle(context_, launcher()));
  write_file(context_.bootstrap / "active.json",
             fmt::format(R"({{"format":1,"bundle":"{}","target":"{}"}})", bundle,
                         launcher().string()));
  // Sequence 4 and version 2.1.0 equal the initial state; only the installed bytes pass, while
  // other bytes or version 2.1.1 at sequence 4 are replays and sequence 5 is newer.
  EXPECT_THAT(download(4, "2.1.0", kLauncherBytes), Succeeded());
  EXPECT_THAT(download(4, "2.1.0", "another build"), FailedWith("Launcher replay refused"));
  EXPECT_THAT(download(4, "2.1.1", kLauncherBytes), FailedWith("Launcher replay refused"));
  EXPECT_THAT(download(5, "2.2.0"), Succeeded());
}

TEST_F(ReplayRuleTest, ThePointerIsConsultedOnlyForAnEqualVersion) {
  // No active.json: only the equal-version case needs it.
  EXPECT_THAT(download(4, "2.1.1"), FailedWith("Launcher replay refused"));
  // The equal-version case reads active.json, so its absence shows up as a filesystem refusal.
  EXPECT_THAT(download(4, "2.1.0", kLauncherBytes),
              FailedWith("Filesystem refused: No such file or directory (os error 2)"));
}

TEST_F(ReplayRuleTest, FreshPublicationsAreCheckedBeforeTheStateIsRead) {
  // The state file is broken, so any refusal before the last check shows the fresh publication was
  // judged before the state was read.
  write_file(context_.bootstrap / "launcher-state.json", "not a state");
  // Sequence 3 is below the floor and is refused on that alone.
  EXPECT_THAT(download(3, "2.0.0"), FailedWith("Launcher publication below floor"));
  static const testing::SigningKey old_key = testing::SigningKey::generate();
  update::LauncherConfig config = context_.config;
  config.trust.historical.push_back(testing::trust_entry(old_key, testing::test_policy()));
  context_.config = config;
  // A fresh publication signed only by a historical key is refused, unlike the accepted one
  // earlier.
  keep_publication(kOtherToken, 9, "3.0.0", old_key);
  EXPECT_THAT(verify_downloaded_publication(context_,
                                            cant_fail(transaction_dir(context_, kOtherToken))),
              FailedWith("Launcher signature refused"));
  // A valid fresh publication then meets the broken state.
  EXPECT_THAT(download(9, "3.0.0"), FailedStartingWith("Strict JSON refused: "));
}

}  // namespace
}  // namespace tarnwhistle::update_core
