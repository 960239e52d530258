// The launcher session: which launcher process is the registered one of this installation
// (launcher-session.json in the bootstrap folder), and the registration of a directly started
// launcher.
//
// A session is either a registered launcher (starting false, pid and start set) or a start
// intent (starting true, pid and start null: a relaunch is about to start the launcher). A
// session whose process has gone is stale and counts as no launcher.
//
// Registration of a direct start, in order, all under launcher-update.lock:
//   bootstrap folder -> lock -> own canonical executable -> own identity -> no other live
//   registered launcher -> no pending transaction -> own helper bundle -> active pointer
//   (created, or it must name this executable) -> session -> bootstrap entry -> unlock
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/clock.h"
#include "common/result.h"
#include "platform/file.h"
#include "update/context.h"
#include "update_core/records.h"

namespace tarnwhistle::update_core {

inline constexpr std::uint64_t kSessionMaxBytes = 4096;

inline constexpr std::string_view kSessionFormatRefused = "Launcher session format refused";
inline constexpr std::string_view kSessionIdentityMissing = "Launcher session identity missing";
inline constexpr std::string_view kIntentIdentityRefused = "Launcher intent identity refused";
inline constexpr std::string_view kAnotherLauncherActive = "Another launcher is already active";
inline constexpr std::string_view kRecoveryRequiresEntryPoint =
    "Launcher recovery requires installed entry point";
inline constexpr std::string_view kRegisteredTargetMismatch =
    "Registered launcher target mismatch";

[[nodiscard]] std::filesystem::path session_path(const update::Context& context);
[[nodiscard]] std::filesystem::path update_lock_path(const update::Context& context);

// launcher-update.lock, opened and held (safe_fs::open_lock_file): the lock file's texts, and
// "Bootstrap entry open to other users refused" for a lock file of another user, as for every
// other entry of the bootstrap folder that another user owns.
[[nodiscard]] Result<platform::File> open_update_lock(const update::Context& context);

// None when launcher-session.json does not exist; otherwise the validated session. Refusals in
// order: the shared read's texts (cap 4096 bytes), the record guard and strict parse, "Launcher
// session format refused", the launcher_target texts for `target`, "Launcher session identity
// missing" (settled without pid or start), "Launcher intent identity refused" (an intent with
// pid or start), "Launcher token refused".
[[nodiscard]] Result<std::optional<update::Session>> read_session(
    const update::Context& context, const Clock& clock = Clock::real());

// True when the registered launcher runs and is not the process `left_out` (0 leaves out none).
// False without a session, for a registered process that has exited, for one whose id now names
// a process started at another time (ids are reused, after a reboot in sequence), and for a
// start intent: the caller must hold launcher-update.lock, so the relaunch that wrote the intent
// has ended without recording an identity, and it records one before the started launcher runs
// anything, so nothing was started. Errors of
// read_session and of opening the process (open_process_by_identity) are returned, among them
// "Client executable mismatch" for the recorded process running another image.
[[nodiscard]] Result<bool> registered_launcher_active(const update::Context& context,
                                                      std::uint32_t left_out,
                                                      const Clock& clock = Clock::real());

// Registers the calling process, started from `executable`, as the launcher (the steps above).
// Refusals: "Bootstrap entry open to other users refused" for a bootstrap folder or lock file of
// another user, the lock's "Filesystem refused: {}" while a helper or another registration holds it,
// canonical_path's texts, "Client executable mismatch", registered_launcher_active's errors,
// "Another launcher is already active", "Launcher recovery requires installed entry point"
// (nothing written), the helper bundle and pointer texts, "Registered launcher target mismatch"
// (after the own bundle was installed), the record writer's texts, and ensure_bootstrap_entry's.
// What was written before a failure stays.
[[nodiscard]] Status register_launcher_start(const update::Context& context,
                                             const std::filesystem::path& executable,
                                             const Clock& clock = Clock::real());

}  // namespace tarnwhistle::update_core
