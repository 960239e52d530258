// Starting the launcher target again after an update, or after a recovery that found nothing to
// finish, and, with a transaction, waiting until the new launcher acknowledges itself.
//
//   no other live launcher -> intent session -> [launch_intent] -> no leftover acknowledgement
//     -> start -> [launch identity in the transaction] -> identity session
//     -> [poll the acknowledgement every 100 ms, up to 30 s, while the process runs -> check it
//        -> still running 250 ms later -> new_bundle]
//
// Each step is recorded before the next, so a helper that dies anywhere leaves records that a
// recovery either continues or refuses as needing diagnosis. No failure ends the started
// launcher, and nothing written is taken back.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "common/clock.h"
#include "common/result.h"
#include "update/context.h"
#include "update/publication.h"
#include "update_core/records.h"

namespace tarnwhistle::update_core {

struct RelaunchLimits {
  // The acknowledgement is looked for this often, for at most this long (whole seconds count).
  static constexpr std::chrono::milliseconds kAckPoll{100};
  static constexpr std::chrono::seconds kAckWait{30};
  // An accepted acknowledgement counts only if the launcher still runs this much later.
  static constexpr std::chrono::milliseconds kAliveAfterAck{250};
  static constexpr std::uint64_t kAckMaxBytes = 4096;
};

inline constexpr std::string_view kBootstrapStartedArgument = "--launcher-bootstrap-started";
inline constexpr std::string_view kUpdateTokenArgument = "--launcher-update-token=";

inline constexpr std::string_view kUnownedAck =
    "Unowned launcher acknowledgement exists; preserved";
inline constexpr std::string_view kAckTimeout = "Launcher acknowledgement timeout";
inline constexpr std::string_view kAckIdentityRefused = "Launcher acknowledgement identity refused";
inline constexpr std::string_view kAckBundleMismatch = "Launcher acknowledged bundle mismatch";

// <bootstrap>/ack-<token>.json, after check_token.
[[nodiscard]] Result<std::filesystem::path> ack_path(const update::Context& context,
                                                     std::string_view token);

// Starts `target` with "--launcher-bootstrap-started" and, with a transaction, also
// "--launcher-update-token=<token>". Without a transaction (`transaction` and `manifest` null)
// it returns once the identity session is written and sets the report's version to the running
// build's. With one, the transaction is changed in place and rewritten at each step, and the
// wait ends with new_bundle set to the acknowledged bundle. `report` and `report_path` are the
// helper's report and where it lives. Time is read from `clock` and slept through it.
//
// Refusals, in order: check_token's text for the transaction's token; registered_launcher_active's
// errors and "Another launcher is already active" (nothing written yet); the record writer's
// texts; "Unowned launcher acknowledgement exists; preserved" (the file is left alone, nothing
// started); spawn_launcher_process's texts; during the wait "Launcher acknowledgement timeout",
// verify_process_identity's texts ("Launcher process already exited"), "Bootstrap entry open to
// other users refused" for an acknowledgement that is not the user's own, the bounded read's and
// the strict reader's texts, "Launcher acknowledgement identity refused", helper_bundle_path's
// texts and "Launcher acknowledged bundle mismatch". The first acknowledgement file found is
// judged once, never polled again. A failure leaves the started launcher running and every
// record written so far in place, so a recovery sees how far the relaunch came.
[[nodiscard]] Status relaunch_launcher(
    const update::Context& context, const std::filesystem::path& target,
    update::Transaction* transaction /* null: no transaction */,
    const update::Manifest* manifest /* null without a transaction */, update::Report& report,
    const std::filesystem::path& report_path, const Clock& clock = Clock::real());

}  // namespace tarnwhistle::update_core
