// The small rules every other check is built on: the check helper that turns a failed condition
// into its fixed text, identity and digest texts, versions and the replay rule. All pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tarnwhistle::release {

// Success when `condition` holds; otherwise an error holding a copy of `text`. Copies nothing on
// success.
[[nodiscard]] inline Status ensure(bool condition, std::string_view text) {
  if (condition) {
    return {};
  }
  return fail(text);
}

// 1 to 64 bytes of A-Z a-z 0-9 . _ -, beginning with a letter or digit ("Invalid identity").
[[nodiscard]] Status check_identity(std::string_view text);
// Exactly 64 bytes of 0-9 a-f ("Invalid SHA256").
[[nodiscard]] Status check_sha256_hex(std::string_view text);
// Exactly 32 bytes of 0-9 a-f ("Invalid version reference").
[[nodiscard]] Status check_version_reference(std::string_view text);
// SHA-256 of the bytes as 64 lower-case hexadecimal characters.
[[nodiscard]] std::string sha256_hex(std::string_view bytes);

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  friend auto operator<=>(const Version&, const Version&) = default;
};

// "MAJOR.MINOR.PATCH", each part a canonical decimal below 2^53 ("Invalid version",
// "Version out of range"; the first failing part decides).
[[nodiscard]] Result<Version> parse_version(std::string_view text);

// The replay-relevant values of a committed generation or a new manifest.
struct ReplayFacts {
  std::uint64_t sequence = 0;
  std::string release_id;
  std::string build_id;
};
struct CommittedFacts {
  std::uint64_t sequence = 0;
  std::string manifest_sha256;
  std::string release_id;
  std::string build_id;
};

// Whether a newly verified manifest may follow the committed generation ("Replay refused",
// "Equal sequence differs", "Publication identity reused").
[[nodiscard]] Status check_replay(const std::optional<CommittedFacts>& committed,
                                  const ReplayFacts& candidate,
                                  std::string_view candidate_sha256);

}  // namespace tarnwhistle::release
