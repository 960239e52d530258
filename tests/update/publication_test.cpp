// Publication verification: sizes, keys current and historical, and every document rule in its
// order, each case tried with historical keys refused (a fresh download) and allowed (a
// re-verification).
#include "update/publication.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include "records/encode_json.h"
#include "release/check.h"
#include "support/result_matchers.h"
#include "update_fixture.h"

namespace tarnwhistle::update_core {
namespace {

using ::tarnwhistle::testing::FailedStartingWith;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;

// The origin bound to the historical trust entry's policy, used for the URLs that the historical
// key signs.
constexpr std::string_view kOldOrigin = "https://old.tarnwhistle.test";

// Function-local statics generate each key once per process, so every case and test signs with the
// same key pair. The stranger key is never added to the trust list.
const testing::SigningKey& historical_key() {
  static const testing::SigningKey key = testing::SigningKey::generate();
  return key;
}
const testing::SigningKey& stranger_key() {
  static const testing::SigningKey key = testing::SigningKey::generate();
  return key;
}

class PublicationTest : public testing::UpdateTest {
 protected:
  // Appends one historical trust entry to the fixture's configuration by copying, changing and
  // assigning it back, so each test starts with the historical key trusted for kOldOrigin.
  PublicationTest() {
    update::LauncherConfig config = context_.config;
    config.trust.historical.push_back(
        testing::trust_entry(historical_key(), testing::test_policy(kOldOrigin)));
    context_.config = std::move(config);
  }
};

// One case: the bytes (signed by `key` unless a signature is given), and the outcome with
// historical keys refused and allowed ("" is success, a trailing "*" matches a prefix).
struct Case {
  std::string name;
  std::string publication;
  const testing::SigningKey* key;
  std::string fresh;
  std::string accepted_before;
  // When set, these bytes are passed as the signature unchanged, instead of the row's key signing
  // the publication.
  std::optional<std::string> signature = std::nullopt;
};

// Encodes a manifest to the JSON text that the rows sign; cant_fail expects the encoding to
// succeed.
std::string json(const update::Manifest& m) { return cant_fail(records::encode_json(m)); }

// Starts from the sample publication and applies one change, so each row differs from the valid
// document in a single field.
update::Manifest with(std::function<void(update::Manifest&)> change) {
  update::Manifest manifest = testing::sample_publication();
  change(manifest);
  return manifest;
}

// Chooses the matcher from the expected text. For example, "Strict JSON refused: *" passes any
// error beginning with "Strict JSON refused: ", and "" requires success.
void expect_outcome(const Result<update::Manifest>& result, const std::string& expected,
                    const std::string& name) {
  if (expected.empty()) {
    EXPECT_THAT(result, Succeeded()) << name;
  } else if (expected.ends_with('*')) {
    EXPECT_THAT(result, FailedStartingWith(expected.substr(0, expected.size() - 1))) << name;
  } else {
    EXPECT_THAT(result, FailedWith(expected)) << name;
  }
}

// Every row is verified twice with the same bytes and signature, first refusing historical keys
// and then allowing them. Rows whose two outcomes differ show which rules a re-verification
// relaxes.
TEST_F(PublicationTest, EveryRuleInOrderWithCurrentAndHistoricalKeys) {
  const testing::SigningKey& current = testing::shared_key();
  // The encoded sample publication, the base that the size, signature and strict-JSON rows pad,
  // sign differently or cut.
  const std::string valid = json(testing::sample_publication());
  // A launcher URL on the historical origin, so that each key can be checked against its own
  // origin.
  const std::string old_url = std::string(kOldOrigin) + "/l/TarnwhistleLauncher.exe";
  const std::string max_sequence = std::to_string(release::kMaxSequence);
  // The array form gives the same fields by position; its size 12 is the length of "new launcher",
  // whose digest it carries. Spaces after the JSON are accepted up to 4096 bytes, and 4097 is
  // refused, while a trailing "x" is strict-JSON text. Signatures of 255 and 257 bytes fail on
  // size, whereas 256 bytes reach the signature check.
  const Case cases[] = {
      {"valid", valid, &current, "", ""},
      {"array form",
       fmt::format(R"([1,5,"2.2.0",2,"{}",12,"{}"])", testing::sample_publication().url,
                   release::sha256_hex("new launcher")),
       &current, "", ""},
      {"exactly 4096 bytes", valid + std::string(4096 - valid.size(), ' '), &current, "", ""},
      {"4097 bytes", valid + std::string(4097 - valid.size(), ' '), &current,
       "Launcher metadata size refused", "Launcher metadata size refused"},
      {"empty", "", &current, "Launcher metadata size refused", "Launcher metadata size refused"},
      {"255-byte signature", valid, &current, "Launcher metadata size refused",
       "Launcher metadata size refused", std::string(255, 'x')},
      {"257-byte signature", valid, &current, "Launcher metadata size refused",
       "Launcher metadata size refused", std::string(257, 'x')},
      {"signature above the modulus", valid, &current, "Launcher signature refused",
       "Launcher signature refused", std::string(256, '\xff')},
      {"unknown key", valid, &stranger_key(), "Launcher signature refused",
       "Launcher signature refused"},
      {"one byte changed", valid, &current, "Launcher signature refused",
       "Launcher signature refused", current.sign(valid + " ")},
      {"historical key on its own origin", json(with([&](auto& m) { m.url = old_url; })),
       &historical_key(), "Launcher signature refused", ""},
      {"historical key on the current origin", valid, &historical_key(),
       "Launcher signature refused", "Origin refused"},
      {"current key on the historical origin", json(with([&](auto& m) { m.url = old_url; })),
       &current, "Origin refused", "Origin refused"},
      {"byte-order mark", "\xEF\xBB\xBF" + valid, &current, "JSON size/BOM refused",
       "JSON size/BOM refused"},
      {"eighth key", valid.substr(0, valid.size() - 1) + R"(,"extra":1})", &current,
       "Strict JSON refused: *", "Strict JSON refused: *"},
      {"repeated key", R"({"format":1,"format":1})", &current, "Strict JSON refused: *",
       "Strict JSON refused: *"},
      {"trailing text", valid + "x", &current, "Strict JSON refused: *", "Strict JSON refused: *"},
      {"format 2", json(with([](auto& m) { m.format = 2; })), &current,
       "Launcher publication format or sequence refused",
       "Launcher publication format or sequence refused"},
      {"sequence 0", json(with([](auto& m) { m.sequence = 0; })), &current,
       "Launcher publication format or sequence refused",
       "Launcher publication format or sequence refused"},
      {"sequence 2^53", json(with([](auto& m) { m.sequence = release::kMaxSequence + 1; })),
       &current, "Launcher publication format or sequence refused",
       "Launcher publication format or sequence refused"},
      {"sequence 2^53 - 1", json(with([](auto& m) { m.sequence = release::kMaxSequence; })),
       &current, "", ""},
      {"sequence 3, below the floor", json(with([](auto& m) { m.sequence = 3; })), &current,
       "Launcher publication below floor", ""},
      {"sequence 4, the floor", json(with([](auto& m) { m.sequence = 4; })), &current, "", ""},
      {"two-part version", json(with([](auto& m) { m.version = "2.2"; })), &current,
       "Invalid version", "Invalid version"},
      {"version part too large", json(with([](auto& m) { m.version = "9007199254740992.0.0"; })),
       &current, "Version out of range", "Version out of range"},
      {"helper version 0", json(with([](auto& m) { m.min_helper_version = 0; })), &current,
       "Newer launcher helper required", "Newer launcher helper required"},
      {"helper version 1", json(with([](auto& m) { m.min_helper_version = 1; })), &current, "",
       ""},
      {"helper version 3", json(with([](auto& m) { m.min_helper_version = 3; })), &current,
       "Newer launcher helper required", "Newer launcher helper required"},
      {"size 0", json(with([](auto& m) { m.size = 0; })), &current,
       "Launcher executable size refused", "Launcher executable size refused"},
      {"size 512 MiB", json(with([](auto& m) { m.size = 536870912; })), &current, "", ""},
      {"size 512 MiB + 1", json(with([](auto& m) { m.size = 536870913; })), &current,
       "Launcher executable size refused", "Launcher executable size refused"},
      {"upper-case digest", json(with([](auto& m) { m.sha256[0] = 'A'; })), &current,
       "Invalid SHA256", "Invalid SHA256"},
      {"file name in another case",
       json(with([](auto& m) { m.url.replace(m.url.size() - 23, 23, "tarnwhistlelauncher.exe"); })),
       &current, "Unexpected URL filename", "Unexpected URL filename"},
      {"query in the URL", json(with([](auto& m) { m.url += "?x"; })), &current,
       "Noncanonical URL", "Noncanonical URL"},
      {"origin off the policy",
       json(with([](auto& m) { m.url = "https://evil.test/TarnwhistleLauncher.exe"; })), &current,
       "Origin refused", "Origin refused"},
  };
  for (const Case& c : cases) {
    // A row's fixed signature is used as is; otherwise the row's key signs the publication text.
    // This is how "one byte changed" carries a signature of other text.
    const std::string signature = c.signature ? *c.signature : c.key->sign(c.publication);
    // With historical keys refused, the historical key is never tried, so its rows fail as
    // signatures. The current key is refused on kOldOrigin in both runs.
    expect_outcome(verify_publication(context_, c.publication, signature, HistoricalKeys::kRefused),
                   c.fresh, c.name + " (fresh)");
    // Re-verification accepts the historical key on kOldOrigin and sequence 3, below the floor of
    // 4 that the fresh run enforces.
    expect_outcome(verify_publication(context_, c.publication, signature, HistoricalKeys::kAllowed),
                   c.accepted_before, c.name + " (accepted before)");
  }
}

// Besides succeeding, verification returns the manifest decoded from the signed bytes, equal field
// for field to the one that was signed.
TEST_F(PublicationTest, GivesTheDocumentAsSigned) {
  const update::Manifest manifest = testing::sample_publication();
  const testing::SignedPublication signed_publication =
      testing::sign_publication(testing::shared_key(), manifest);
  EXPECT_EQ(verify_publication(context_, signed_publication.publication,
                               signed_publication.signature, HistoricalKeys::kRefused),
            manifest);
}

TEST_F(PublicationTest, HistoricalKeysAreTriedInListOrder) {
  // A second historical entry with the same key but another origin is never reached.
  update::LauncherConfig config = context_.config;
  // Both historical entries hold the same key, and the publication on the later origin is signed
  // by it. It is still refused on origin, because the first entry in list order is the one
  // matched, and its policy names kOldOrigin.
  config.trust.historical.push_back(
      testing::trust_entry(historical_key(), testing::test_policy("https://later.tarnwhistle.test")));
  context_.config = config;
  const std::string on_later =
      json(with([](auto& m) { m.url = "https://later.tarnwhistle.test/TarnwhistleLauncher.exe"; }));
  EXPECT_THAT(verify_publication(context_, on_later, historical_key().sign(on_later),
                                 HistoricalKeys::kAllowed),
              FailedWith("Origin refused"));
}

}  // namespace
}  // namespace tarnwhistle::update_core
