// The two records Setup writes into the storage folder and the start-up gate reads:
// install.json (the configured game root) and setup-registration.json.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "records/record.h"

namespace tarnwhistle::install_config {

// install.json
struct Config {
  std::uint64_t format = 0;
  std::string game_root;

  static constexpr std::string_view kRecordName = "Config";
  static constexpr auto fields() {
    return std::tuple{records::field("format", &Config::format),
                      records::field("game_root", &Config::game_root)};
  }
  friend bool operator==(const Config&, const Config&) = default;
};

}  // namespace tarnwhistle::install_config

namespace tarnwhistle::installer {

// setup-registration.json: the installed launcher path as Setup formed it, and the game root of
// the installation.
struct Registration {
  std::uint64_t format = 0;
  std::string target;
  std::string game_root;

  static constexpr std::string_view kRecordName = "Registration";
  static constexpr auto fields() {
    return std::tuple{records::field("format", &Registration::format),
                      records::field("target", &Registration::target),
                      records::field("game_root", &Registration::game_root)};
  }
  friend bool operator==(const Registration&, const Registration&) = default;
};

}  // namespace tarnwhistle::installer
