// The Setup journal: its Base64 texts, the preparation of a first installation and of a
// registered reinstall behind their gates, and the resumption of a pending journal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "installer/journal.h"
#include "installer_fixture.h"
#include "records/encode_json.h"
#include "support/result_matchers.h"
#include "update_core/write_json_atomic.h"

namespace tarnwhistle::testing {
namespace {

constexpr std::string_view kInitialState =
    R"({"format":1,"sequence":4,"manifest_sha256":null,"version":"2.1.0","accepted":null})";

// Each accepted case shows a padding form: one byte ends in "==", two bytes in "=", three bytes in
// none. Every rejected text fails with the same refusal text, whatever the fault.
TEST(JournalTextTest, OnlyCanonicalBase64Decodes) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> bytes;
  };
  const std::vector<Case> cases = {
      {"eyJhIjoxfQ==", R"({"a":1})"},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"QQ", std::nullopt},        // padding missing
      {"QUI", std::nullopt},       // padding missing
      {"QR==", std::nullopt},      // unused bits not zero
      {"QUJ=", std::nullopt},      // unused bits not zero
      {"QQ=", std::nullopt},       // padding short
      {"Q Q==", std::nullopt},     // white space
      {"QQ==\n", std::nullopt},    // line break
      {"QQ==QQ==", std::nullopt},  // padding inside
      {"-_8=", std::nullopt},      // URL alphabet
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    // The decoder must accept only standard-alphabet, fully padded text with zero unused bits. Any
    // other spelling of the same bytes, such as "QR==" beside "QQ==", fails.
    const auto decoded = installer::decode_journal_text(c.text);
    if (c.bytes) {
      EXPECT_EQ(decoded, std::string(*c.bytes));
    } else {
      EXPECT_THAT(decoded, FailedWith("Setup journal refused"));
    }
  }
}

TEST(JournalTextTest, StateEncodesAsCompactJsonInBase64) {
  // The fields run in the order of kInitialState's keys: format 1, sequence 4, no manifest digest,
  // version "2.1.0" and no accepted token. The encoded text must equal the Base64 of that compact
  // JSON exactly.
  const update::State initial{1, 4, std::nullopt, "2.1.0", std::nullopt};
  EXPECT_EQ(installer::encode_state_base64(initial), base64_encode(kInitialState));
  // A version holding byte 0xFF is not valid UTF-8, so encoding must fail rather than write the
  // byte.
  const update::State not_utf8{1, 4, std::nullopt, "2.1.\xFF", std::nullopt};
  EXPECT_THAT(installer::encode_state_base64(not_utf8), FailedWith("Installer encoding refused"));
  // This error value is the final gate of a registered reinstall, which the reinstall test reaches
  // by deleting launcher-state.json.
  EXPECT_THAT(installer::registered_state_missing(),
              ::testing::Eq(std::unexpected<std::string>("Registered T6 state missing")));
}

// A missing file is a success holding nullopt. A regular file of 1 to 4096 bytes becomes its whole
// Base64. Files of 4097 bytes or of 0 bytes fail with the same size refusal, and a folder fails
// before any size check.
TEST(JournalTextTest, SnapshotsTakeWholeFilesOfOneTo4096Bytes) {
  TempDir temp;
  EXPECT_EQ(installer::snapshot_metadata(temp / "absent.json").value(), std::nullopt);
  write_file(temp / "full.json", std::string(4096, 'x'));
  EXPECT_EQ(installer::snapshot_metadata(temp / "full.json").value(),
            base64_encode(std::string(4096, 'x')));
  write_file(temp / "large.json", std::string(4097, 'x'));
  EXPECT_THAT(installer::snapshot_metadata(temp / "large.json"),
              FailedWith("Metadata size refused"));
  write_file(temp / "empty.json", "");
  EXPECT_THAT(installer::snapshot_metadata(temp / "empty.json"),
              FailedWith("Metadata size refused"));
  std::filesystem::create_directories(temp / "folder.json");
  EXPECT_THAT(installer::snapshot_metadata(temp / "folder.json"),
              FailedWith("Regular file required"));
}

class JournalTest : public InstallerTest {
 protected:
  // This is a first installation: the configured root is still the default one while the target is
  // the new root.
  [[nodiscard]] Result<installer::Pending> prepare_first() const {
    return installer::prepare_journal(context(default_root()), new_root(), source_hash());
  }
  // After install_fresh, install.json names the new root, so the context is built with it
  // configured. The target stays the same root, and only the digest varies.
  [[nodiscard]] Result<installer::Pending> prepare_again(std::string_view hash) const {
    return installer::prepare_journal(context(new_root()), new_root(), hash);
  }
};

TEST_F(JournalTest, FirstInstallationJournalsTheInitialStateAndWritesNothing) {
  const auto journal = prepare_first();
  ASSERT_THAT(journal, Succeeded());
  EXPECT_EQ(journal->format, 1u);
  // The id is 32 lowercase hex digits, with '4' as the thirteenth and one of 8, 9, a, b as the
  // seventeenth. That is the shape of a random UUID without dashes.
  EXPECT_THAT(journal->id, ::testing::MatchesRegex("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}"));
  EXPECT_EQ(journal->source_hash, source_hash());
  EXPECT_EQ(journal->target, installed().string());
  EXPECT_EQ(journal->game_root, new_root().string());
  EXPECT_EQ(journal->before_pointer, std::nullopt);
  EXPECT_EQ(journal->before_state, std::nullopt);
  EXPECT_EQ(journal->before_config, std::nullopt);
  EXPECT_EQ(journal->before_registration, std::nullopt);
  EXPECT_EQ(journal->state, base64_encode(kInitialState));
  // Preparing a first installation only builds the journal; not even the storage folder exists
  // afterwards.
  EXPECT_FALSE(std::filesystem::exists(storage()));
  // Every fresh preparation draws its own id.
  EXPECT_NE(prepare_first().value().id, journal->id);
}

TEST_F(JournalTest, UnregisteredMachinesWithTracesOfAnotherInstallationAreRefused) {
  const std::string legacy =
      "Legacy/unregistered installation detected; automatic migration is unavailable";
  struct Case {
    std::string name;
    std::function<void()> leave;
    std::string refusal;
  };
  const std::vector<Case> cases = {
      {"active pointer", [&] { write_file(bootstrap() / "active.json", "{}"); }, legacy},
      {"launcher state", [&] { write_file(bootstrap() / "launcher-state.json", "{}"); }, legacy},
      {"install configuration", [&] { write_file(storage() / "install.json", "{}"); }, legacy},
      {"game history in the default root",
       [&] { write_file(default_root() / "state" / "generation.json", "{}"); },
       "Legacy game history detected; automatic migration is unavailable"},
      {"a launcher at the installed path", [&] { write_file(installed(), "launcher"); },
       "Unknown durable launcher target refused"},
      {"an oversized metadata file",
       [&] { write_file(bootstrap() / "active.json", std::string(4097, ' ')); },
       "Metadata size refused"},
      {"an empty metadata file", [&] { write_file(storage() / "install.json", ""); },
       "Metadata size refused"},
  };
  // Each case leaves exactly one trace on an otherwise empty LOCALAPPDATA. Its refusal is
  // therefore attributable to that trace alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removing and recreating LOCALAPPDATA clears the previous case's trace, which would otherwise
    // decide the refusal of the next case.
    std::filesystem::remove_all(local());
    std::filesystem::create_directories(local());
    c.leave();
    EXPECT_THAT(prepare_first(), FailedWith(c.refusal));
  }
}

TEST_F(JournalTest, APendingJournalResumesOnlyForTheSameExecutableAndRoot) {
  installer::Pending stored = prepare_first().value();
  // Resumption takes the stored journal as it is, before values included, even where the files
  // changed since: the install's resume guard catches that.
  stored.before_config = base64_encode(R"({"format":1,"game_root":"/old"})");
  const auto write_pending = [&](const installer::Pending& journal) {
    ASSERT_THAT(update_core::write_json_atomic(storage() / "install-pending.json", journal),
                Succeeded());
  };
  // Storage does not exist yet on this machine, as the first-installation test shows, so it is
  // created before the journal is written into it.
  std::filesystem::create_directories(storage());
  write_pending(stored);
  // On a fresh preparation an active pointer would be refused as a legacy trace. A pending journal
  // bypasses that check.
  write_file(bootstrap() / "active.json", "changed");

  // A trailing separator and a doubled separator both name the stored game root, so each spelling
  // must resume the same journal.
  for (const std::string& root : {new_root().string(), new_root().string() + "/",
                                  new_root().parent_path().string() + "//Tarnwhistle/"}) {
    SCOPED_TRACE(root);
    EXPECT_EQ(installer::prepare_journal(context(default_root()), root, source_hash()), stored);
  }

  const std::string other = "Interrupted Setup requires the same EXE and game root";
  EXPECT_THAT(installer::prepare_journal(context(default_root()), new_root(),
                                         release::sha256_hex("another Setup")),
              FailedWith(other));
  // Same executable digest but another folder: the root check alone refuses this.
  EXPECT_THAT(installer::prepare_journal(context(default_root()), env_.scratch / "Other",
                                         source_hash()),
              FailedWith(other));

  struct Case {
    std::string name;
    std::function<void(installer::Pending&)> change;
    std::string refusal;
  };
  // A changed format or target falls under the same-EXE-and-root refusal. An id that is not 32
  // lowercase hex digits fails as an invalid reference instead.
  const std::vector<Case> cases = {
      {"format 2", [](auto& j) { j.format = 2; }, other},
      {"another target", [&](auto& j) { j.target = (local() / "Other.exe").string(); }, other},
      {"upper-case id", [](auto& j) { j.id = "0123456789ABCDEF0123456789ABCDEF"; },
       "Invalid version reference"},
      {"short id", [](auto& j) { j.id = "0123"; }, "Invalid version reference"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a copy of stored, so exactly one field differs from a resumable
    // journal.
    installer::Pending changed = stored;
    c.change(changed);
    write_pending(changed);
    EXPECT_THAT(installer::prepare_journal(context(default_root()), new_root(), source_hash()),
                FailedWith(c.refusal));
  }
  // A digest text that is not one is refused even when it matches.
  installer::Pending bad_hash = stored;
  bad_hash.source_hash = "ABC";
  write_pending(bad_hash);
  // The caller passes "ABC" too, so an equality check alone would pass. The refusal must come from
  // validating the digest's form.
  EXPECT_THAT(installer::prepare_journal(context(default_root()), new_root(), "ABC"),
              FailedWith("Invalid SHA256"));
}

TEST_F(JournalTest, ARegisteredReinstallRewritesTheCurrentStateOfTheIdenticalBuild) {
  // This writes the pointer, state, install.json and registration that the snapshots below are
  // compared with.
  install_fresh();
  const auto journal = prepare_again(source_hash());
  ASSERT_THAT(journal, Succeeded());
  // This mirrors snapshot_metadata for a present file: the whole file in Base64, wrapped as
  // present.
  const auto snapshot = [](const std::filesystem::path& path) {
    return std::optional<std::string>(base64_encode(read_file(path)));
  };
  EXPECT_EQ(journal->before_pointer, snapshot(bootstrap() / "active.json"));
  EXPECT_EQ(journal->before_state, snapshot(bootstrap() / "launcher-state.json"));
  EXPECT_EQ(journal->before_config, snapshot(storage() / "install.json"));
  EXPECT_EQ(journal->before_registration, snapshot(storage() / "setup-registration.json"));
  // For an identical build, the state to write is the current state unchanged, byte for byte.
  EXPECT_EQ(std::optional<std::string>(journal->state), journal->before_state);

  EXPECT_THAT(prepare_again(release::sha256_hex("another Setup")),
              FailedWith("Setup only reinstalls the identical T6 executable"));
  // install.json names the new root, so asking for another root contradicts the registration
  // rather than the digest.
  EXPECT_THAT(installer::prepare_journal(context(new_root()), env_.scratch / "Other",
                                         source_hash()),
              FailedWith("T6 Setup registration inconsistent"));

  // Without launcher-state.json the state reads as the initial one, so only the last gate fails.
  std::filesystem::remove(bootstrap() / "launcher-state.json");
  EXPECT_THAT(prepare_again(source_hash()), FailedWith("Registered T6 state missing"));
}

TEST_F(JournalTest, AnAcceptedStateMustNameTheRegisteredExecutable) {
  install_fresh();
  // The token names the transaction folder that the accepted state points at: "transaction-"
  // followed by 32 'e'.
  const std::string token(32, 'e');
  const auto accept = [&](std::string_view executable_digest) {
    update::Manifest manifest = sample_publication();
    // Sequence and version match those of the registered state, so only the payload digest decides
    // the outcome.
    manifest.sequence = 4;
    manifest.version = "2.1.0";
    manifest.url = std::string(kTestOrigin) +
                   "/updates/launcher/desktop/2.1.0/TarnwhistleLauncher.exe";
    manifest.sha256 = std::string(executable_digest);
    // This signs with the same key that context() configures, so the publication's signature is
    // valid. Only its named executable is under test.
    const SignedPublication signed_publication = sign_publication(shared_key(), manifest);
    write_file(bootstrap() / ("transaction-" + token) / "launcher.json",
               signed_publication.publication);
    write_file(bootstrap() / ("transaction-" + token) / "launcher.sig",
               signed_publication.signature);
    // The state ties itself to the publication by the SHA-256 of its exact bytes, and to the
    // folder by the token.
    write_file(bootstrap() / "launcher-state.json",
               R"({"format":1,"sequence":4,"manifest_sha256":")" +
                   release::sha256_hex(signed_publication.publication) +
                   R"(","version":"2.1.0","accepted":")" + token + R"("})");
  };
  // The registered launcher holds the Setup bytes, so a manifest naming any other digest
  // contradicts it.
  accept(release::sha256_hex("another launcher"));
  EXPECT_THAT(prepare_again(source_hash()), FailedWith("Accepted T6 payload identity inconsistent"));

  accept(source_hash());
  const auto journal = prepare_again(source_hash());
  ASSERT_THAT(journal, Succeeded());
  // The resulting journal carries the accepted state file verbatim rather than a re-encoding of
  // it.
  EXPECT_EQ(journal->state, base64_encode(read_file(bootstrap() / "launcher-state.json")));
}

}  // namespace
}  // namespace tarnwhistle::testing
