// Verification of a signed game release manifest: nothing of a release is used before its
// manifest bytes carry a valid signature of a trusted key and pass every rule below.
#pragma once

#include <string_view>
#include <vector>

#include "common/result.h"
#include "release/manifest_types.h"
#include "release/trust.h"

namespace tarnwhistle::release {

// Largest manifest accepted (the signature's exact length is kSignatureSize, signature.h).
inline constexpr std::size_t kManifestMaxBytes = 1'048'576;

// Whether a manifest that fails the current trust entry may still pass a historical one.
enum class History { kRefused, kAllowed };

// Verifies one manifest against one trust entry, in this order; the first failure is the result:
//  1. a 256-byte signature and 1 to 1 MiB of manifest ("Signed metadata size invalid");
//  2. RSASSA-PKCS1-v1_5 / SHA-256 over the exact bytes under the entry's key ("Signature
//     refused"); no byte of the manifest is interpreted before this passes;
//  3. the rules of read_verified_manifest (manifest_rules.h) under the entry's policy.
[[nodiscard]] Result<Manifest> verify_manifest(std::string_view manifest,
                                               std::string_view signature, const TrustEntry& entry);

// Verifies with the trust's current entry; with History::kAllowed and a refusal there, tries each
// historical entry in list order and gives the first success, or "Historical signed metadata
// refused" when none accepts (the single refusals are dropped). With History::kRefused the
// current entry's result is the result.
[[nodiscard]] Result<Manifest> verify_signed_metadata(const Trust& trust, std::string_view manifest,
                                                      std::string_view signature, History history);

}  // namespace tarnwhistle::release
