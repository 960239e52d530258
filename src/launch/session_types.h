// The three records of a client start, kept in the game root: the session the launcher writes
// before and while it starts the client (client-session.json), the client's acknowledgement
// (client-ack.json) and the archive of the last finished session with the acknowledgement bytes
// as proofs (client-session.previous.json).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "records/record.h"

namespace tarnwhistle::launch {

// The one protocol number of sessions and acknowledgements.
inline constexpr std::uint32_t kProtocol = 2;

// The process start text of a session that has no process yet.
inline constexpr std::string_view kNoStartTime = "0000000000000000";

// The phase of a session. Stored as its text; any other text is refused, other case included.
enum class Phase { kIntent, kStarted, kAcknowledged };

[[nodiscard]] std::string_view phase_text(Phase phase);
// The phase of a stored text, or none unless the text is exactly one of the three.
[[nodiscard]] std::optional<Phase> parse_phase(std::string_view text);

struct Session {
  std::uint32_t protocol = 0;
  std::string phase;
  std::string challenge;
  std::string active;
  std::string exe;
  std::uint32_t pid = 0;
  std::string start_time;
  std::string release_id;
  std::string build_id;
  std::string compatibility_id;

  static constexpr std::string_view kRecordName = "Session";
  static constexpr auto fields() {
    return std::tuple{records::field("protocol", &Session::protocol),
                      records::field("phase", &Session::phase),
                      records::field("challenge", &Session::challenge),
                      records::field("active", &Session::active),
                      records::field("exe", &Session::exe),
                      records::field("pid", &Session::pid),
                      records::field("start_time", &Session::start_time),
                      records::field("release_id", &Session::release_id),
                      records::field("build_id", &Session::build_id),
                      records::field("compatibility_id", &Session::compatibility_id)};
  }
  friend bool operator==(const Session&, const Session&) = default;
};

struct Ack {
  std::uint32_t protocol = 0;
  std::string challenge;
  std::uint32_t pid = 0;
  std::string release_id;
  std::string build_id;
  std::string compatibility_id;

  static constexpr std::string_view kRecordName = "Ack";
  static constexpr auto fields() {
    return std::tuple{records::field("protocol", &Ack::protocol),
                      records::field("challenge", &Ack::challenge),
                      records::field("pid", &Ack::pid),
                      records::field("release_id", &Ack::release_id),
                      records::field("build_id", &Ack::build_id),
                      records::field("compatibility_id", &Ack::compatibility_id)};
  }
  friend bool operator==(const Ack&, const Ack&) = default;
};

// An archived session. `ack` and `temp` hold the exact bytes of client-ack.json and
// client-ack.json.tmp in standard Base64 with padding, or none when the file did not exist.
struct Previous {
  Session session;
  std::optional<std::string> ack;
  std::optional<std::string> temp;

  static constexpr std::string_view kRecordName = "Previous";
  static constexpr auto fields() {
    return std::tuple{records::field("session", &Previous::session),
                      records::field("ack", &Previous::ack),
                      records::field("temp", &Previous::temp)};
  }
  friend bool operator==(const Previous&, const Previous&) = default;
};

}  // namespace tarnwhistle::launch
