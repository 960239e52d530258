// The trust a game release is checked against: the current entry (the distribution policy and the
// compiled-in key) and the historical entries still honoured where history is allowed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/result.h"
#include "records/record.h"
#include "release/policy.h"
#include "release/public_key.h"

namespace tarnwhistle::release {

// A pinned test server certificate. Only ever read as the distribution's `fixture`, which must
// be null in every build.
struct FixtureTrust {
  std::string origin;
  std::string certificate_sha256;

  static constexpr std::string_view kRecordName = "FixtureTrust";
  static constexpr auto fields() {
    return std::tuple{records::field("origin", &FixtureTrust::origin),
                      records::field("certificate_sha256", &FixtureTrust::certificate_sha256)};
  }
  friend bool operator==(const FixtureTrust&, const FixtureTrust&) = default;
};

// One element of the compiled-in historical trust list: a policy and its key's Base64 text.
struct Historical {
  Policy policy;
  std::string public_key;

  static constexpr std::string_view kRecordName = "Historical";
  static constexpr auto fields() {
    return std::tuple{records::field("policy", &Historical::policy),
                      records::field("public_key", &Historical::public_key)};
  }
  friend bool operator==(const Historical&, const Historical&) = default;
};

// The compiled-in game distribution text.
struct DistributionConfig {
  Policy policy;
  std::string manifest_url;
  std::string signature_url;
  // JSON null reads as absent; the configuration loader refuses anything else.
  std::optional<FixtureTrust> fixture;

  static constexpr std::string_view kRecordName = "DistributionConfig";
  static constexpr auto fields() {
    return std::tuple{records::field("policy", &DistributionConfig::policy),
                      records::field("manifest_url", &DistributionConfig::manifest_url),
                      records::field("signature_url", &DistributionConfig::signature_url),
                      records::field("fixture", &DistributionConfig::fixture)};
  }
};

// A policy with the key whose signatures it accepts.
struct TrustEntry {
  Policy policy;
  PublicKey public_key;
};

// Assembled once at start-up by the configuration loader and only read afterwards, so engine
// threads share it without a lock. Invariants on arrival: `config.policy` passed
// validate_policy, `config.fixture` is absent, at most 8 historical entries, each validated.
struct Trust {
  PublicKey public_key;
  DistributionConfig config;
  std::vector<TrustEntry> historical;

  // The current entry: the distribution policy with the compiled-in key.
  [[nodiscard]] TrustEntry current() const { return {config.policy, public_key}; }
};

// Reads the compiled-in historical trust text as one JSON list of Historical records (object or
// array form each): the record guard ("JSON size/BOM refused"), then "Strict JSON refused: {}"
// with the reader's message. The entries' count, policies and keys are the configuration
// loader's to check.
[[nodiscard]] Result<std::vector<Historical>> parse_historical_trust(std::string_view text);

}  // namespace tarnwhistle::release
