// The install generation record: one small file per generation in <game root>/state, naming the
// version folder made current, the one it replaced and the signed release it came from. Records
// are only ever added, never changed or removed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "records/record.h"

namespace tarnwhistle::game {

struct Commit {
  std::uint64_t generation = 0;  // 1 for the first record, then +1; at most 2^53 - 1
  std::string active;            // version reference of versions/<active>
  std::optional<std::string> previous;  // the preceding generation's active; null in the first
  std::uint64_t sequence = 0;           // the manifest's sequence
  std::string manifest_sha256;          // of the manifest's exact bytes
  std::string release_id;
  std::string build_id;

  static constexpr std::string_view kRecordName = "Commit";
  static constexpr auto fields() {
    return std::tuple{records::field("generation", &Commit::generation),
                      records::field("active", &Commit::active),
                      records::field("previous", &Commit::previous),
                      records::field("sequence", &Commit::sequence),
                      records::field("manifest_sha256", &Commit::manifest_sha256),
                      records::field("release_id", &Commit::release_id),
                      records::field("build_id", &Commit::build_id)};
  }
  friend bool operator==(const Commit&, const Commit&) = default;
};

// The largest generation a record may carry (2^53 - 1).
inline constexpr std::uint64_t kMaxGeneration = 9'007'199'254'740'991;

// The final file name of a generation: 16 decimal digits, zero-padded, then ".json".
[[nodiscard]] std::string commit_file_name(std::uint64_t generation);

}  // namespace tarnwhistle::game
