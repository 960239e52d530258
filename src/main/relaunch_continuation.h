// The relaunch continuation: a launcher started by its own update helper or by the bootstrap
// script first confirms that the launcher session names it, and, when an update relaunched it,
// that the update transaction names it as its launch, before it shows its window.
//
//   token rule -> active pointer -> own image is the pointer's target -> wait (50 ms polls, up
//     to 5 s) until the session names this process -> session settled with this identity and
//     target -> [the transaction's token and launch identity are this relaunch's]
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/result.h"
#include "update/context.h"
#include "update/engine.h"
#include "update_core/records.h"

namespace tarnwhistle::main {

struct ContinuationLimits {
  // How long the helper may take to record this launcher in the session, in whole seconds, and
  // how often the session is read meanwhile.
  static constexpr std::chrono::seconds kRegistrationWait{5};
  static constexpr std::chrono::milliseconds kRegistrationPoll{50};
};

inline constexpr std::string_view kImageUnavailable = "Launcher image unavailable";
inline constexpr std::string_view kRegistrationTimeout =
    "Launcher bootstrap session registration timeout";
inline constexpr std::string_view kSessionMissing = "Launcher session missing";
inline constexpr std::string_view kSessionIdentityMismatch =
    "Launcher bootstrap session identity mismatch";
inline constexpr std::string_view kContinuationIdentityMismatch =
    "Launcher update continuation identity mismatch";

// What the update side of the UI mode starts from: the relaunch's update token, if any, and the
// status the page first sees.
struct StartupUpdate {
  std::optional<std::string> token;
  update::StatusFields status;
};

// A direct start: no token, the initial status.
[[nodiscard]] StartupUpdate direct_start_update();
// A relaunch continuation: with a token the status is "recovery" / "waiting_ack", busy, nothing
// to check or apply; without one, as a direct start.
[[nodiscard]] StartupUpdate relaunch_update(std::optional<std::string> token);

// True when a session is present, holds a process id, and that id is this process's.
[[nodiscard]] bool session_registered_by_self(const std::optional<update::Session>& session);

using SessionReader = std::function<Result<std::optional<update::Session>>()>;

// Reads the session until it names the process `self` (a settled or not, with that pid): the
// continuation passes this process's id. The first read comes before
// any look at the clock, a read error ends the wait at once, a missing record counts as not yet
// registered, and after 5 whole seconds the wait fails with "Launcher bootstrap session
// registration timeout". Sleeps 50 ms between reads through `clock`.
[[nodiscard]] Status wait_for_registration(const SessionReader& read, std::uint32_t self,
                                           const Clock& clock);

// The whole continuation. `token` is the value of --launcher-update-token, if given. Refusals, in
// order: "Launcher token refused", read_pointer's texts, "Launcher image unavailable", "Client
// executable mismatch" and the path texts of check_executable_path, read_session's texts and
// "Launcher bootstrap session registration timeout", "Launcher session missing",
// current_process_identity's texts, "Launcher bootstrap session identity mismatch", and with a
// token read_transaction's texts and "Launcher update continuation identity mismatch".
[[nodiscard]] Status continue_relaunch(const update::Context& context,
                                       std::optional<std::string_view> token,
                                       const Clock& clock = Clock::real());

}  // namespace tarnwhistle::main
