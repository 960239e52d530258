// The Setup journal: install-pending.json while a Setup run is under way, and
// setup-last-completed.json for the last run that completed, both in the storage folder. Written
// through the same atomic writer as the self-update records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "records/record.h"

namespace tarnwhistle::installer {

struct Pending {
  std::uint64_t format = 0;
  std::string id;           // token of the Setup run
  std::string source_hash;  // digest of the Setup executable
  std::string target;       // installed launcher executable
  std::string game_root;
  // Base64 of each file's bytes before the run, null where the file was absent.
  std::optional<std::string> before_pointer;
  std::optional<std::string> before_state;
  std::optional<std::string> before_config;
  std::optional<std::string> before_registration;
  std::string state;  // Base64 of the launcher state record the run installs

  static constexpr std::string_view kRecordName = "Pending";
  static constexpr auto fields() {
    return std::tuple{records::field("format", &Pending::format),
                      records::field("id", &Pending::id),
                      records::field("source_hash", &Pending::source_hash),
                      records::field("target", &Pending::target),
                      records::field("game_root", &Pending::game_root),
                      records::field("before_pointer", &Pending::before_pointer),
                      records::field("before_state", &Pending::before_state),
                      records::field("before_config", &Pending::before_config),
                      records::field("before_registration", &Pending::before_registration),
                      records::field("state", &Pending::state)};
  }
  friend bool operator==(const Pending&, const Pending&) = default;
};

}  // namespace tarnwhistle::installer
