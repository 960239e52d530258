// The trust policy of game releases and the records that carry it: which channel, origins,
// launcher version and sequence floor a release must meet.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "common/result.h"
#include "records/record.h"

namespace tarnwhistle::release {

struct Policy {
  std::string channel;
  std::vector<std::string> origins;
  std::string launcher_version;
  std::uint64_t minimum_sequence = 0;
  // Validated, never compared: neither a manifest nor its signature names a key.
  std::string key_id;

  static constexpr std::string_view kRecordName = "Policy";
  static constexpr auto fields() {
    return std::tuple{records::field("channel", &Policy::channel),
                      records::field("origins", &Policy::origins),
                      records::field("launcher_version", &Policy::launcher_version),
                      records::field("minimum_sequence", &Policy::minimum_sequence),
                      records::field("key_id", &Policy::key_id)};
  }
  friend bool operator==(const Policy&, const Policy&) = default;
};

// The largest sequence any policy or manifest may name: 2^53 - 1.
inline constexpr std::uint64_t kMaxSequence = (std::uint64_t{1} << 53) - 1;

// Checks, in this order, with the first failure as the result: channel "stable" and
// minimum_sequence 1 to 2^53 - 1 ("Invalid policy"); launcher_version (parse_version's texts);
// key_id ("Invalid identity"); 1 to 32 origins ("Invalid origin count"); then each origin in list
// order: "https://" prefix ("HTTPS origin required"), a host of 1 to 253 bytes that is not only
// digits and dots ("DNS origin required"), lower-case DNS labels of 1 to 63 bytes that neither
// begin nor end with '-' ("Invalid DNS origin"), not listed before ("Duplicate origin").
[[nodiscard]] Status validate_policy(const Policy& policy);

}  // namespace tarnwhistle::release
