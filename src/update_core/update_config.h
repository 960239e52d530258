// The compiled-in launcher update configuration: this build's own version, publication sequence
// and helper protocol version, the publication floor and the URLs of the launcher publication
// and its signature. The configuration loader reads and checks it; the self-update only reads it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "records/record.h"

namespace tarnwhistle::update {

struct UpdateConfig {
  bool enabled = false;
  std::string version;               // this build's version, "2.1.0"
  std::uint64_t sequence = 0;        // this build's publication sequence
  std::uint64_t helper_version = 0;  // the helper protocol this build speaks
  std::uint64_t minimum_sequence = 0;  // the lowest publication sequence accepted
  std::string manifest_url;          // ends in "launcher.json"
  std::string signature_url;         // ends in "launcher.sig"

  static constexpr std::string_view kRecordName = "UpdateConfig";
  static constexpr auto fields() {
    return std::tuple{records::field("enabled", &UpdateConfig::enabled),
                      records::field("version", &UpdateConfig::version),
                      records::field("sequence", &UpdateConfig::sequence),
                      records::field("helper_version", &UpdateConfig::helper_version),
                      records::field("minimum_sequence", &UpdateConfig::minimum_sequence),
                      records::field("manifest_url", &UpdateConfig::manifest_url),
                      records::field("signature_url", &UpdateConfig::signature_url)};
  }
  friend bool operator==(const UpdateConfig&, const UpdateConfig&) = default;
};

}  // namespace tarnwhistle::update
