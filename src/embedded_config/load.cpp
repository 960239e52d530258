// The embedded configuration loader: the five texts read strictly and checked in a fixed order.
#include "embedded_config/config.h"

#include <utility>
#include <vector>

#include "embedded_config/news_rules.h"
#include "records/parse_json_record.h"
#include "release/check.h"
#include "release/policy.h"
#include "release/public_key.h"
#include "release/url_rules.h"

namespace tarnwhistle::embedded_config {

namespace {

constexpr std::size_t kMaxHistoricalEntries = 8;
constexpr std::uint64_t kHelperVersion = 2;
constexpr std::uint64_t kProductionSequenceFloor = 2;

[[nodiscard]] Status check_update_numbers(const update::UpdateConfig& update) {
  return release::ensure(update.helper_version == kHelperVersion && update.sequence >= 1 &&
                             update.sequence <= release::kMaxSequence &&
                             update.minimum_sequence >= 1 &&
                             update.minimum_sequence <= update.sequence,
                         "Launcher embedded configuration refused");
}

[[nodiscard]] Result<std::vector<release::TrustEntry>> read_historical(std::string_view text) {
  TW_ASSIGN_OR_RETURN(const std::vector<release::Historical> listed,
                      release::parse_historical_trust(text));
  TW_TRY(release::ensure(listed.size() <= kMaxHistoricalEntries,
                         "Launcher historical trust quota refused"));
  std::vector<release::TrustEntry> entries;
  entries.reserve(listed.size());
  for (const release::Historical& entry : listed) {
    TW_TRY(release::validate_policy(entry.policy));
    TW_ASSIGN_OR_RETURN(release::PublicKey key, release::parse_public_key(entry.public_key));
    entries.push_back({entry.policy, std::move(key)});
  }
  return entries;
}

}  // namespace

Result<EmbeddedConfig> load_from(const Texts& texts) {
  TW_ASSIGN_OR_RETURN(release::DistributionConfig distribution,
                      release::parse_json_text<release::DistributionConfig>(texts.distribution));
  const release::Policy& policy = distribution.policy;
  TW_TRY(release::validate_policy(policy));

  TW_ASSIGN_OR_RETURN(update::UpdateConfig update,
                      release::parse_json_text<update::UpdateConfig>(texts.update));
  TW_TRY(release::parse_version(update.version));
  TW_TRY(check_update_numbers(update));

  TW_ASSIGN_OR_RETURN(release::PublicKey public_key, release::parse_public_key(texts.public_key));
  TW_ASSIGN_OR_RETURN(std::vector<release::TrustEntry> historical,
                      read_historical(texts.historical));

  TW_TRY(release::check_url(update.manifest_url, "launcher.json", policy));
  TW_TRY(release::check_url(update.signature_url, "launcher.sig", policy));
  TW_TRY(release::ensure(!distribution.fixture.has_value(), "Production fixture trust refused"));
  TW_TRY(release::ensure(update.enabled && update.version == kBuildVersion &&
                             policy.launcher_version == kBuildVersion,
                         "Production version refused"));
  TW_TRY(release::ensure(update.minimum_sequence >= kProductionSequenceFloor &&
                             policy.minimum_sequence >= kProductionSequenceFloor,
                         "Production sequence floor refused"));
  TW_TRY(release::check_url(distribution.manifest_url, "manifest.json", policy));
  TW_TRY(release::check_url(distribution.signature_url, "manifest.sig", policy));

  TW_ASSIGN_OR_RETURN(news::NewsConfig news, news::parse_config_text(texts.news));
  TW_TRY(validate_news_config(news));

  return EmbeddedConfig{
      .trust = release::Trust{.public_key = std::move(public_key),
                              .config = std::move(distribution),
                              .historical = std::move(historical)},
      .update = std::move(update),
      .news = std::move(news),
  };
}

}  // namespace tarnwhistle::embedded_config
