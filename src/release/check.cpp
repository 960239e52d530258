// The identity, digest-text, version and replay rules. Each refusal is one fixed text made by
// `ensure`, so callers can compare or wrap it without parsing.
#include "release/check.h"

#include <cstdlib>

#include <openssl/evp.h>

#include "common/hex.h"

namespace tarnwhistle::release {
namespace {

constexpr std::uint64_t kVersionLimit = std::uint64_t{1} << 53;

bool is_ascii_alnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// One component of a version: a canonical decimal below 2^53. The form is checked before the
// value, so a malformed part never reports a range fault.
Result<std::uint64_t> parse_version_part(std::string_view part) {
  bool digits_only = !part.empty();
  for (const char c : part) {
    digits_only = digits_only && c >= '0' && c <= '9';
  }
  TW_TRY(ensure(digits_only && (part.size() == 1 || part.front() != '0'), "Invalid version"));
  std::uint64_t value = 0;
  for (const char c : part) {
    // Checked after every digit: below 2^53, one more digit cannot wrap 64 bits, so twenty
    // digits are refused without overflow.
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    TW_TRY(ensure(value < kVersionLimit, "Version out of range"));
  }
  return value;
}

}  // namespace

Status check_identity(std::string_view text) {
  bool valid = !text.empty() && text.size() <= 64 && is_ascii_alnum(text.front());
  for (const char c : text) {
    valid = valid && (is_ascii_alnum(c) || c == '.' || c == '_' || c == '-');
  }
  return ensure(valid, "Invalid identity");
}

Status check_sha256_hex(std::string_view text) {
  return ensure(is_lower_hex(text, 64), "Invalid SHA256");
}

Status check_version_reference(std::string_view text) {
  return ensure(is_lower_hex(text, 32), "Invalid version reference");
}

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest fails only when the library cannot allocate or lacks SHA-256 altogether; neither
  // leaves a meaningful way to go on.
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 ||
      length != 32) {
    std::abort();
  }
  return hex_lower(std::string_view(reinterpret_cast<const char*>(digest), length));
}

Result<Version> parse_version(std::string_view text) {
  std::string_view parts[3];
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    const std::string_view part =
        text.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (count == 3) {
      return fail("Invalid version");
    }
    parts[count++] = part;
    if (dot == std::string_view::npos) {
      break;
    }
    start = dot + 1;
  }
  TW_TRY(ensure(count == 3, "Invalid version"));
  Version version;
  TW_ASSIGN_OR_RETURN(version.major, parse_version_part(parts[0]));
  TW_ASSIGN_OR_RETURN(version.minor, parse_version_part(parts[1]));
  TW_ASSIGN_OR_RETURN(version.patch, parse_version_part(parts[2]));
  return version;
}

Status check_replay(const std::optional<CommittedFacts>& committed, const ReplayFacts& candidate,
                    std::string_view candidate_sha256) {
  if (!committed) {
    return {};
  }
  TW_TRY(ensure(candidate.sequence >= committed->sequence, "Replay refused"));
  if (candidate.sequence == committed->sequence) {
    // The same publication again; its identities were accepted when it was first committed.
    return ensure(candidate_sha256 == committed->manifest_sha256, "Equal sequence differs");
  }
  return ensure(
      candidate.release_id != committed->release_id && candidate.build_id != committed->build_id,
      "Publication identity reused");
}

}  // namespace tarnwhistle::release
