// The launcher update part of the compiled-in configuration: this build's version and
// publication sequence and where its self-update looks for newer publications.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "records/record.h"

namespace tarnwhistle::update {

struct UpdateConfig {
  // Always true in a build that loads.
  bool enabled = false;
  // "MAJOR.MINOR.PATCH" of this build.
  std::string version;
  // The publication sequence of this build.
  std::uint64_t sequence = 0;
  // The update helper protocol of this build: 2.
  std::uint64_t helper_version = 0;
  // The lowest launcher publication sequence the self-update accepts.
  std::uint64_t minimum_sequence = 0;
  // The signed launcher publication and its detached signature.
  std::string manifest_url;
  std::string signature_url;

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
