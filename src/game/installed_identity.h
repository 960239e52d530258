// The release identity shipped inside every installed payload as release.json, and its comparison
// with the signed manifest the version was installed from.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>

#include "common/result.h"
#include "records/record.h"
#include "release/manifest_types.h"

namespace tarnwhistle::game {

struct Identity {
  std::string release_id;
  std::string build_id;
  std::string compatibility_id;

  static constexpr std::string_view kRecordName = "Identity";
  static constexpr auto fields() {
    return std::tuple{records::field("release_id", &Identity::release_id),
                      records::field("build_id", &Identity::build_id),
                      records::field("compatibility_id", &Identity::compatibility_id)};
  }
  friend bool operator==(const Identity&, const Identity&) = default;
};

// Size limit of <payload>/release.json.
inline constexpr std::uint64_t kIdentityMaxBytes = 4096;

// Reads <payload>/release.json whole (1 to 4096 bytes, the bounded read's texts), parses it
// strictly ("JSON size/BOM refused", "Strict JSON refused: {}") and requires its three texts to
// equal the manifest's byte for byte ("Installed release identity refused").
[[nodiscard]] Status check_installed_identity(const std::filesystem::path& payload,
                                              const release::Manifest& manifest);

}  // namespace tarnwhistle::game
