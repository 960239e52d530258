// Waiting for the started game client's acknowledgement: the client must keep running from the
// executable it was started from, keep its inherited client.lock, and put client-ack.json in
// place, complete from the moment its name exists, within the time limit.
//
// Each pass: process check -> lock check -> time limit -> look for the file; absent: pause and
// pass again. Present: read it once, parse it, compare it with the session -> pause -> process
// and lock checks once more. The file is never read a second time.
#pragma once

#include <chrono>
#include <filesystem>

#include "common/clock.h"
#include "common/result.h"
#include "launch/client_process.h"
#include "launch/session_types.h"

namespace tarnwhistle::game {

// Time limits of the acknowledgement wait.
struct AckLimits {
  // Pause between two looks for the acknowledgement.
  std::chrono::milliseconds poll{100};
  // Longest time from the start of the wait to a pass that may still read the file; a pass at
  // exactly this time still reads it.
  std::chrono::milliseconds timeout{std::chrono::seconds(20)};
  // Pause between the accepted acknowledgement and the last checks, so a client that writes
  // its acknowledgement and ends at once is not taken as started.
  std::chrono::milliseconds confirm{500};
};

// Size limit of client-ack.json.
inline constexpr std::uint64_t kAckMaxBytes = 4096;

// launch::check_lock_retained for the started `client`. A free lock is the client's exit when
// the client has gone (its handle closed with it): then launch::check_client_process's text.
[[nodiscard]] Status check_client_lock(const std::filesystem::path& game_root,
                                       const launch::ClientProcess& client);

// Waits on `clock`, measured from the call, for `ack_path` while `client` runs and the client
// holds <game_root>/client.lock; then reads the acknowledgement once and confirms it against
// `session` (the session in phase "started"). Texts: those of launch::check_client_process and
// launch::check_lock_retained, "Client ACK timeout", those of safe_fs::path_exists and
// safe_fs::read_bounded (an empty or oversized file), "JSON size/BOM refused", "Strict JSON
// refused: {}" (a file not yet complete when first seen) and "Client ACK identity refused".
[[nodiscard]] Status await_acknowledgement(const std::filesystem::path& game_root,
                                           const std::filesystem::path& ack_path,
                                           const launch::ClientProcess& client,
                                           const launch::Session& session, const Clock& clock,
                                           const AckLimits& limits);

}  // namespace tarnwhistle::game
