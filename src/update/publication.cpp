/*
 * Verifies a launcher publication: sizes first, then a signature key chosen from the trust list,
 * then the document checks in order, the URL judged against the verifying key's policy. Each step
 * stops at its first refusal and returns that refusal's text, so later checks never see a document
 * an earlier step refused.
 */
#include "update/publication.h"

#include <optional>

#include "records/parse_json_record.h"
#include "release/check.h"
#include "release/signature.h"
#include "release/url_rules.h"
#include "update/executable_hash.h"

namespace tarnwhistle::update_core {
namespace {

// The entry whose key verifies the signature: the current one first, then the historical ones
// in list order where allowed. A key that fails is passed over without a trace.
std::optional<release::TrustEntry> verifying_entry(const release::Trust& trust,
                                                   std::string_view publication,
                                                   std::string_view signature,
                                                   HistoricalKeys historical) {
  // The current key is tried first, so a publication it signs always takes the current policy,
  // even when a historical key would also verify it.
  release::TrustEntry current = trust.current();
  if (release::verify_rsa_sha256(current.public_key, publication, signature)) {
    return current;
  }
  if (historical == HistoricalKeys::kAllowed) {
    for (const release::TrustEntry& entry : trust.historical) {
      if (release::verify_rsa_sha256(entry.public_key, publication, signature)) {
        return entry;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

Result<update::Manifest> check_publication_document(std::string_view publication,
                                                    const PublicationRules& rules) {
  TW_ASSIGN_OR_RETURN(update::Manifest manifest,
                      release::parse_json_record<update::Manifest>(publication));
  TW_TRY(release::ensure(manifest.format == 1 && manifest.sequence >= 1 &&
                             manifest.sequence <= release::kMaxSequence,
                         "Launcher publication format or sequence refused"));
  // The floor binds only fresh publications; an accepted one re-verified with historical keys is
  // not refused for sitting below the configured minimum sequence.
  if (rules.historical == HistoricalKeys::kRefused) {
    TW_TRY(release::ensure(manifest.sequence >= rules.floor, "Launcher publication below floor"));
  }
  TW_TRY(release::parse_version(manifest.version));
  TW_TRY(release::ensure(
      manifest.min_helper_version >= 1 && manifest.min_helper_version <= rules.helper_version,
      "Newer launcher helper required"));
  TW_TRY(release::ensure(manifest.size >= 1 && manifest.size <= ExecutableLimits::kMaxBytes,
                         kExecutableSizeRefused));
  TW_TRY(release::check_sha256_hex(manifest.sha256));
  // rules.policy must be non-null here; verify_publication points it at the verifying entry's
  // policy.
  TW_TRY(release::check_url(manifest.url, kLauncherFileName, *rules.policy));
  return manifest;
}

Result<update::Manifest> verify_publication(const update::Context& context,
                                            std::string_view publication,
                                            std::string_view signature,
                                            HistoricalKeys historical) {
  // The size check runs before any key is tried, so oversized or mis-sized input never reaches the
  // RSA verification.
  TW_TRY(release::ensure(!publication.empty() && publication.size() <= kPublicationMaxBytes &&
                             signature.size() == kPublicationSignatureBytes,
                         "Launcher metadata size refused"));
  const std::optional<release::TrustEntry> entry =
      verifying_entry(context.config.trust, publication, signature, historical);
  TW_TRY(release::ensure(entry.has_value(), "Launcher signature refused"));
  // The policy pointer refers into the local `entry`, which lives until the call below returns, so
  // the rules must not outlive this function.
  const PublicationRules rules{historical, context.config.update.minimum_sequence,
                               context.config.update.helper_version, &entry->policy};
  return check_publication_document(publication, rules);
}

}  // namespace tarnwhistle::update_core
