// The signature check and the launcher publication check behind it (verify_rsa_sha256,
// verify_publication), with key pairs made when the target starts. The first input byte picks
// how the rest is signed: by the current key, by a historical key, or not at all (its last 256
// bytes are then the signature); and whether historical keys are allowed. A signature verifies
// exactly when it is the key's own signature of the bytes (PKCS#1 v1.5 signatures are unique),
// and a verified publication is judged by the document rules of the verifying key's policy.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "release/signature.h"
#include "support/launcher_fixture.h"
#include "support/signing_kit.h"
#include "update/publication.h"

using namespace tarnwhistle;
using update_core::HistoricalKeys;

namespace {

struct Keys {
  testing::SigningKey current = testing::SigningKey::generate();
  testing::SigningKey historical = testing::SigningKey::generate(3);
  // The current key with the test policy; the historical one with a policy of another origin.
  update::Context context{config(current, historical), {}, {}, nullptr};

  static update::LauncherConfig config(const testing::SigningKey& current,
                                       const testing::SigningKey& historical) {
    update::LauncherConfig config = testing::test_launcher_config(current);
    config.trust.historical.push_back(
        testing::trust_entry(historical, testing::test_policy("https://old.tarnwhistle.test")));
    return config;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Keys keys;
  if (size == 0) {
    return 0;
  }
  const std::uint8_t mode = data[0];
  std::string_view publication(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string signature;
  const release::TrustEntry* signer = nullptr;
  const release::TrustEntry current = keys.context.config.trust.current();
  switch (mode % 3) {
    case 0:
      signature = keys.current.sign(publication);
      signer = &current;
      break;
    case 1:
      signature = keys.historical.sign(publication);
      signer = &keys.context.config.trust.historical.front();
      break;
    default:
      if (publication.size() >= release::kSignatureSize) {
        signature = publication.substr(publication.size() - release::kSignatureSize);
        publication.remove_suffix(release::kSignatureSize);
      }
  }
  // Only the key's own signature verifies.
  fuzzing::require(release::verify_rsa_sha256(current.public_key, publication, signature) ==
                   (signature == keys.current.sign(publication)));

  const HistoricalKeys historical = (mode & 0x80) ? HistoricalKeys::kAllowed : HistoricalKeys::kRefused;
  const Result<update::Manifest> verified =
      update_core::verify_publication(keys.context, publication, signature, historical);
  if (signer == &current || (signer != nullptr && historical == HistoricalKeys::kAllowed)) {
    const update_core::PublicationRules rules{historical,
                                              keys.context.config.update.minimum_sequence,
                                              keys.context.config.update.helper_version,
                                              &signer->policy};
    const Result<update::Manifest> checked =
        update_core::check_publication_document(publication, rules);
    if (!publication.empty() && publication.size() <= update_core::kPublicationMaxBytes) {
      fuzzing::require(verified == checked);
    } else {
      fuzzing::require(!verified && verified.error() == "Launcher metadata size refused");
    }
  } else if (verified) {
    // Unsigned bytes verify only when they carry a real signature of their own.
    fuzzing::require(signer == nullptr && (signature == keys.current.sign(publication) ||
                                           (historical == HistoricalKeys::kAllowed &&
                                            signature == keys.historical.sign(publication))));
  }
  return 0;
}
