// Signed manifest verification end to end: sizes, signature, strict reading, every rule in order
// and the historical fallback.
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "records/encode_json.h"
#include "release/check.h"
#include "release/manifest.h"
#include "release/manifest_rules.h"
#include "release/running_version.h"
#include "support/release_fixture.h"
#include "support/result_matchers.h"

namespace tarnwhistle::release {
namespace {

using testing::FailedStartingWith;
using testing::FailedWith;
using testing::SigningKey;
using testing::Succeeded;

class VerifyManifest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    key_ = new SigningKey(SigningKey::generate());
    other_key_ = new SigningKey(SigningKey::generate());
  }
  static void TearDownTestSuite() {
    delete key_;
    delete other_key_;
  }

  static TrustEntry entry() { return testing::trust_entry(*key_, testing::test_policy()); }

  // Signs the bytes with the trusted key and verifies them.
  static Result<Manifest> verify_bytes(const std::string& bytes) {
    return verify_manifest(bytes, key_->sign(bytes), entry());
  }
  static Result<Manifest> verify_record(const Manifest& manifest,
                                        const TrustEntry& with = entry()) {
    const testing::SignedManifest signed_manifest = testing::sign_manifest(*key_, manifest);
    return verify_manifest(signed_manifest.manifest, signed_manifest.signature, with);
  }

  static inline SigningKey* key_ = nullptr;
  static inline SigningKey* other_key_ = nullptr;
};

std::string digest(char c) { return std::string(64, c); }

TEST_F(VerifyManifest, GivesTheManifestOfAValidSignedRelease) {
  const Manifest manifest = testing::sample_manifest();
  const Result<Manifest> verified = verify_record(manifest);
  ASSERT_THAT(verified, Succeeded());
  EXPECT_EQ(*verified, manifest);
}

TEST_F(VerifyManifest, ReadsTheArrayFormLikeTheObjectForm) {
  const Manifest manifest = testing::sample_manifest();
  const std::string text =
      "[1,\"stable\",5,\"release-5\",\"1.4.0\",\"build-5\",\"compat-1\",\"2.1.0\",[\"" +
      manifest.archive.url + "\",4096,\"" + manifest.archive.sha256 +
      "\"],[[\"Tarnwhistle.exe\",1024,\"" + manifest.files[0].sha256 +
      "\"],{\"path\":\"data/a.bin\",\"size\":0,\"sha256\":\"" + manifest.files[1].sha256 + "\"}]]";
  const Result<Manifest> verified = verify_bytes(text);
  ASSERT_THAT(verified, Succeeded());
  EXPECT_EQ(*verified, manifest);
}

TEST_F(VerifyManifest, ChecksSizesBeforeTheSignature) {
  const testing::SignedManifest good = testing::sign_manifest(*key_, testing::sample_manifest());
  EXPECT_THAT(verify_manifest(good.manifest, good.signature.substr(0, 255), entry()),
              FailedWith("Signed metadata size invalid"));
  EXPECT_THAT(verify_manifest(good.manifest, good.signature + "x", entry()),
              FailedWith("Signed metadata size invalid"));
  EXPECT_THAT(verify_manifest("", key_->sign(""), entry()),
              FailedWith("Signed metadata size invalid"));
  const std::string too_big =
      good.manifest + std::string(kManifestMaxBytes + 1 - good.manifest.size(), ' ');
  EXPECT_THAT(verify_bytes(too_big), FailedWith("Signed metadata size invalid"));
  // Exactly 1 MiB is within bounds: unsigned it reaches the signature check, signed it passes.
  const std::string largest = too_big.substr(0, kManifestMaxBytes);
  EXPECT_THAT(verify_manifest(largest, good.signature, entry()), FailedWith("Signature refused"));
  EXPECT_THAT(verify_bytes(largest), Succeeded());
}

TEST_F(VerifyManifest, RefusesEverySignatureButSha256OverTheExactBytes) {
  const std::string bytes = testing::sign_manifest(*key_, testing::sample_manifest()).manifest;
  const std::string refused[] = {
      key_->sign(bytes + " "), key_->sign(" " + bytes),
      key_->sign_sha1(bytes),  key_->sign_without_null_parameters(bytes),
      other_key_->sign(bytes),
  };
  for (const std::string& signature : refused) {
    EXPECT_THAT(verify_manifest(bytes, signature, entry()), FailedWith("Signature refused"));
  }
  // One byte of the signed bytes changed, white space included.
  const std::string pretty = bytes.substr(0, 1) + "\n" + bytes.substr(1);
  const std::string pretty_signature = key_->sign(pretty);
  ASSERT_THAT(verify_manifest(pretty, pretty_signature, entry()), Succeeded());
  std::string changed = pretty;
  changed[1] = '\t';
  EXPECT_THAT(verify_manifest(changed, pretty_signature, entry()), FailedWith("Signature refused"));
  changed = pretty;
  changed[changed.size() / 2] ^= 1;
  EXPECT_THAT(verify_manifest(changed, pretty_signature, entry()), FailedWith("Signature refused"));
  // A refused signature means nothing is read: even bytes that are no JSON at all.
  EXPECT_THAT(verify_manifest("not json", key_->sign("other"), entry()),
              FailedWith("Signature refused"));
}

TEST_F(VerifyManifest, RefusesAByteOrderMarkAndAnyStrictReadingFault) {
  const std::string bytes = testing::sign_manifest(*key_, testing::sample_manifest()).manifest;
  EXPECT_THAT(verify_bytes("\xEF\xBB\xBF" + bytes), FailedWith("JSON size/BOM refused"));

  const auto replaced = [&bytes](const std::string& from, const std::string& to) {
    std::string text = bytes;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  EXPECT_THAT(verify_bytes(replaced("{\"format\":1,", "{\"format\":1,\"format\":1,")),
              FailedWith("Strict JSON refused: duplicate field `format` at line 1 column 21"));
  EXPECT_THAT(verify_bytes(replaced("{\"format\":1,", "{\"extra\":1,\"format\":1,")),
              FailedStartingWith("Strict JSON refused: unknown field `extra`, expected one of "
                                 "`format`, `channel`, `sequence`,"));
  EXPECT_THAT(verify_bytes(replaced("\"format\":1,", "")),
              FailedStartingWith("Strict JSON refused: missing field `format` at line 1"));
  EXPECT_THAT(verify_bytes(replaced("\"sequence\":5", "\"sequence\":-5")),
              FailedStartingWith("Strict JSON refused: invalid value: integer `-5`, expected u64"));
  EXPECT_THAT(verify_bytes(replaced("\"sequence\":5", "\"sequence\":5.5")),
              FailedStartingWith("Strict JSON refused: invalid type: floating point `5.5`"));
  EXPECT_THAT(verify_bytes(replaced("\"size\":0,", "\"size\":0,\"mode\":1,")),
              FailedStartingWith("Strict JSON refused: unknown field `mode`, expected one of "
                                 "`path`, `size`, `sha256`"));
  EXPECT_THAT(verify_bytes(bytes + "\n{}"),
              FailedStartingWith("Strict JSON refused: trailing characters"));
  EXPECT_THAT(verify_bytes(bytes + " \r\n\t"), Succeeded());
}

struct RuleCase {
  const char* name;
  std::function<void(Manifest&)> change;
  const char* refusal;  // nullptr: accepted
};

TEST_F(VerifyManifest, AppliesEveryRuleInOrder) {
  const std::string origin(testing::kTestOrigin);
  const auto files_with = [](std::vector<InventoryFile> extra) {
    std::vector<InventoryFile> files = {{"Tarnwhistle.exe", 1, std::string(64, 'a')}};
    files.insert(files.end(), extra.begin(), extra.end());
    return files;
  };
  const std::vector<RuleCase> cases = {
      {"format 2", [](Manifest& m) { m.format = 2; }, "Format/channel/sequence refused"},
      {"channel Stable", [](Manifest& m) { m.channel = "Stable"; },
       "Format/channel/sequence refused"},
      {"sequence 2^53", [](Manifest& m) { m.sequence = 9007199254740992; },
       "Format/channel/sequence refused"},
      {"sequence below floor", [](Manifest& m) { m.sequence = 1; },
       "Format/channel/sequence refused"},
      {"sequence at floor", [](Manifest& m) { m.sequence = 2; }, nullptr},
      {"highest sequence", [](Manifest& m) { m.sequence = 9007199254740991; }, nullptr},
      {"release id", [](Manifest& m) { m.release_id = "-r"; }, "Invalid identity"},
      {"build id", [](Manifest& m) { m.build_id = ""; }, "Invalid identity"},
      {"compatibility id", [](Manifest& m) { m.compatibility_id = std::string(65, 'c'); },
       "Invalid identity"},
      {"identity before version",
       [](Manifest& m) {
         m.compatibility_id = "-";
         m.version = "x";
       },
       "Invalid identity"},
      {"version", [](Manifest& m) { m.version = "1.4"; }, "Invalid version"},
      {"version range", [](Manifest& m) { m.version = "9007199254740992.0.0"; },
       "Version out of range"},
      {"launcher above", [](Manifest& m) { m.min_launcher_version = "2.1.1"; },
       "Launcher update required"},
      {"launcher below", [](Manifest& m) { m.min_launcher_version = "2.0.99"; }, nullptr},
      {"launcher unparsable", [](Manifest& m) { m.min_launcher_version = "2.1"; },
       "Invalid version"},
      {"archive name case", [&](Manifest& m) { m.archive.url = origin + "/files/client.ZIP"; },
       "Unexpected URL filename"},
      {"archive http",
       [](Manifest& m) { m.archive.url = "http://dist.tarnwhistle.test/client.zip"; },
       "HTTPS required"},
      {"archive origin", [](Manifest& m) { m.archive.url = "https://evil.example/client.zip"; },
       "Origin refused"},
      {"archive port", [&](Manifest& m) { m.archive.url = origin + ":443/client.zip"; },
       "Origin refused"},
      {"archive dots", [&](Manifest& m) { m.archive.url = origin + "/a/../client.zip"; },
       "Path segment refused"},
      {"archive size 0", [](Manifest& m) { m.archive.size = 0; }, "Archive quota refused"},
      {"archive size 2^31", [](Manifest& m) { m.archive.size = 2147483648; },
       "Archive quota refused"},
      {"archive size 2^31-1", [](Manifest& m) { m.archive.size = 2147483647; }, nullptr},
      {"archive digest", [](Manifest& m) { m.archive.sha256 = std::string(63, 'a') + "A"; },
       "Invalid SHA256"},
      {"no files", [](Manifest& m) { m.files.clear(); }, "File count refused"},
      {"file path",
       [&](Manifest& m) {
         m.files = files_with({{"a//b", 0, digest('a')}});
       },
       "Path segment refused"},
      {"reserved file path",
       [&](Manifest& m) {
         m.files = files_with({{"lpt1.txt", 0, digest('a')}});
       },
       "Reserved Windows path"},
      {"file digest",
       [&](Manifest& m) {
         m.files = files_with({{"a", 0, digest('g')}});
       },
       "Invalid SHA256"},
      {"file too large",
       [&](Manifest& m) {
         m.files = files_with({{"a", 536870913, digest('a')}});
       },
       "Size/duplicate/case collision refused"},
      {"largest file",
       [&](Manifest& m) {
         m.files = files_with({{"a", 536870912, digest('a')}});
       },
       nullptr},
      {"case duplicate",
       [&](Manifest& m) {
         m.files = files_with({{"Data/a.bin", 0, digest('a')}, {"data/A.BIN", 0, digest('a')}});
       },
       "Size/duplicate/case collision refused"},
      {"files in list order, duplicate first",
       [&](Manifest& m) {
         m.files =
             files_with({{"x", 0, digest('a')}, {"X", 0, digest('a')}, {"/y", 0, digest('a')}});
       },
       "Size/duplicate/case collision refused"},
      {"files in list order, path first",
       [&](Manifest& m) {
         m.files =
             files_with({{"/y", 0, digest('a')}, {"x", 0, digest('a')}, {"X", 0, digest('a')}});
       },
       "Path segment refused"},
      {"file over folder",
       [&](Manifest& m) {
         m.files = files_with({{"data", 0, digest('a')}, {"Data/x.bin", 0, digest('a')}});
       },
       "File/directory collision"},
      {"folder over file",
       [&](Manifest& m) {
         m.files = files_with({{"a/b/c", 0, digest('a')}, {"A/B", 0, digest('a')}});
       },
       "File/directory collision"},
      {"neighbour names",
       [&](Manifest& m) {
         m.files = files_with({{"data.bin", 0, digest('a')}, {"data/x.bin", 0, digest('a')}});
       },
       nullptr},
      {"collision before total",
       [&](Manifest& m) {
         m.files = {{"data", 536870912, digest('a')}, {"data/x", 536870912, digest('a')}};
       },
       "File/directory collision"},
      {"total over 1 GiB",
       [&](Manifest& m) {
         m.files = files_with({{"a", 536870912, digest('a')}, {"b", 536870912, digest('a')}});
       },
       "Missing executable/total quota refused"},
      {"total of 1 GiB",
       [&](Manifest& m) {
         m.files = {{"Tarnwhistle.exe", 536870912, digest('a')}, {"b", 536870912, digest('a')}};
       },
       nullptr},
      {"lower-case executable",
       [](Manifest& m) {
         m.files = {{"tarnwhistle.exe", 1, digest('a')}};
       },
       "Missing executable/total quota refused"},
      {"executable in a folder",
       [](Manifest& m) {
         m.files = {{"bin/Tarnwhistle.exe", 1, digest('a')}};
       },
       "Missing executable/total quota refused"},
  };
  for (const RuleCase& c : cases) {
    Manifest manifest = testing::sample_manifest();
    c.change(manifest);
    if (c.refusal == nullptr) {
      EXPECT_THAT(verify_record(manifest), Succeeded()) << c.name;
    } else {
      EXPECT_THAT(verify_record(manifest), FailedWith(c.refusal)) << c.name;
    }
  }
}

TEST_F(VerifyManifest, CountsFiles) {
  Manifest manifest = testing::sample_manifest();
  manifest.files.clear();
  manifest.files.push_back({"Tarnwhistle.exe", 1, digest('a')});
  for (int i = 1; i < 4096; ++i) {
    manifest.files.push_back({"f" + std::to_string(i), 1, digest('a')});
  }
  EXPECT_THAT(verify_record(manifest), Succeeded());
  manifest.files.push_back({"f4096", 1, digest('a')});
  EXPECT_THAT(verify_record(manifest), FailedWith("File count refused"));
}

TEST_F(VerifyManifest, NeedsTheRunningLauncherAsWellAsThePolicy) {
  ASSERT_EQ(update_core::running_launcher_version(), "2.1.0");
  Policy newer = testing::test_policy();
  newer.launcher_version = "3.0.0";
  const TrustEntry newer_entry = testing::trust_entry(*key_, newer);
  Manifest manifest = testing::sample_manifest();
  EXPECT_THAT(verify_record(manifest, newer_entry), Succeeded());
  manifest.min_launcher_version = "2.1.1";
  EXPECT_THAT(verify_record(manifest, newer_entry), FailedWith("Launcher update required"));
}

TEST(ContainsGameExecutable, MatchesTheRootPathExactly) {
  EXPECT_TRUE(contains_game_executable({{"a", 0, ""}, {"Tarnwhistle.exe", 0, ""}}));
  EXPECT_FALSE(
      contains_game_executable({{"TARNWHISTLE.EXE", 0, ""}, {"x/Tarnwhistle.exe", 0, ""}}));
  EXPECT_FALSE(contains_game_executable({}));
}

TEST(ReadInventoryParts, ReadArchiveAndFilesStrictly) {
  EXPECT_THAT(read_archive(R"({"url":"u","size":1,"sha256":"s"})"), Succeeded());
  EXPECT_THAT(read_archive(R"(["u",1])"),
              FailedWith("Strict JSON refused: invalid length 2, expected struct Archive with 3 "
                         "elements at line 1 column 7"));
  const Result<std::vector<InventoryFile>> files =
      read_inventory_files(R"([["a",1,"s"],{"path":"b","size":2,"sha256":"t"}])");
  ASSERT_THAT(files, Succeeded());
  EXPECT_EQ(files->size(), 2u);
  EXPECT_THAT(read_inventory_files(R"({"path":"a"})"),
              FailedStartingWith("Strict JSON refused: invalid type: map, expected a sequence"));
}

class VerifySignedMetadata : public VerifyManifest {};

TEST_F(VerifySignedMetadata, FallsBackToHistoricalEntriesOnlyWhenAllowed) {
  const Manifest manifest = testing::sample_manifest();
  const testing::SignedManifest by_old_key = testing::sign_manifest(*other_key_, manifest);
  Trust trust = testing::test_trust(*key_);

  EXPECT_THAT(
      verify_signed_metadata(trust, by_old_key.manifest, by_old_key.signature, History::kRefused),
      FailedWith("Signature refused"));
  EXPECT_THAT(
      verify_signed_metadata(trust, by_old_key.manifest, by_old_key.signature, History::kAllowed),
      FailedWith("Historical signed metadata refused"));

  Policy strict = testing::test_policy();
  strict.minimum_sequence = 6;
  trust.historical = {testing::trust_entry(*other_key_, strict),
                      testing::trust_entry(*other_key_, testing::test_policy())};
  const Result<Manifest> verified =
      verify_signed_metadata(trust, by_old_key.manifest, by_old_key.signature, History::kAllowed);
  ASSERT_THAT(verified, Succeeded());
  EXPECT_EQ(*verified, manifest);
  EXPECT_THAT(
      verify_signed_metadata(trust, by_old_key.manifest, by_old_key.signature, History::kRefused),
      FailedWith("Signature refused"));

  // Every historical entry refusing drops their own texts.
  trust.historical = {testing::trust_entry(*other_key_, strict)};
  EXPECT_THAT(
      verify_signed_metadata(trust, by_old_key.manifest, by_old_key.signature, History::kAllowed),
      FailedWith("Historical signed metadata refused"));
}

TEST_F(VerifySignedMetadata, TheCurrentEntryDecidesFirst) {
  const testing::SignedManifest current = testing::sign_manifest(*key_, testing::sample_manifest());
  Trust trust = testing::test_trust(*key_);
  EXPECT_THAT(verify_signed_metadata(trust, current.manifest, current.signature, History::kAllowed),
              Succeeded());

  Manifest low = testing::sample_manifest();
  low.sequence = 1;
  const testing::SignedManifest low_signed = testing::sign_manifest(*key_, low);
  EXPECT_THAT(
      verify_signed_metadata(trust, low_signed.manifest, low_signed.signature, History::kRefused),
      FailedWith("Format/channel/sequence refused"));
  // A historical entry with a lower floor and the same key accepts what the current one refuses.
  Policy lower = testing::test_policy();
  lower.minimum_sequence = 1;
  trust.historical = {testing::trust_entry(*key_, lower)};
  EXPECT_THAT(
      verify_signed_metadata(trust, low_signed.manifest, low_signed.signature, History::kAllowed),
      Succeeded());
}

}  // namespace
}  // namespace tarnwhistle::release
