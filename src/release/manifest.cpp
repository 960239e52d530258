// Signed manifest verification: sizes, then the signature over the exact bytes, and only then
// any reading of them.
#include "release/manifest.h"

#include "release/check.h"
#include "release/manifest_rules.h"
#include "release/signature.h"

namespace tarnwhistle::release {

Result<Manifest> verify_manifest(std::string_view manifest, std::string_view signature,
                                 const TrustEntry& entry) {
  TW_TRY(ensure(signature.size() == kSignatureSize && !manifest.empty() &&
                    manifest.size() <= kManifestMaxBytes,
                "Signed metadata size invalid"));
  TW_TRY(ensure(verify_rsa_sha256(entry.public_key, manifest, signature), "Signature refused"));
  return read_verified_manifest(manifest, entry.policy);
}

Result<Manifest> verify_signed_metadata(const Trust& trust, std::string_view manifest,
                                        std::string_view signature, History history) {
  Result<Manifest> current = verify_manifest(manifest, signature, trust.current());
  if (current || history == History::kRefused) {
    return current;
  }
  for (const TrustEntry& entry : trust.historical) {
    Result<Manifest> verified = verify_manifest(manifest, signature, entry);
    if (verified) {
      return verified;
    }
  }
  return fail("Historical signed metadata refused");
}

}  // namespace tarnwhistle::release
