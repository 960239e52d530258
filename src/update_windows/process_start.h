// Starting a launcher-side process (the update helper, the relaunched launcher, the bootstrap
// entry's shell) detached from the caller, and proving afterwards that it runs what was asked.
//
//   refuse links on the executable -> check every text for NUL -> working folder = the
//   executable's folder -> open the executable -> start it from that open file, in its own
//   session, holding nothing of the caller's -> [held before it runs anything: the caller
//   records its identity] -> verify it still runs, with that time, from the requested image
//
// Windows starts it with CreateProcessW, without handle inheritance, the command line built by
// quoting every element (launch::quote_arg). Here the argument vector is passed as it is (the
// executable path first) and the child is made from the file that was opened, never by looking
// the path up again, so the file that was checked is the file that runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "update_windows/process_identity.h"

namespace tarnwhistle::update_windows {

inline constexpr std::string_view kNulRefused = "Process NUL refused";

// Windows creation flags of the callers: 0, or CREATE_NO_WINDOW for the bootstrap shell. A
// started process here has no window of the caller's in any case, so the flags change nothing.
inline constexpr std::uint32_t kCreateNoWindow = 0x8000000;

// The text in the form the system calls take (Windows: UTF-16 with a terminating NUL; here the
// bytes unchanged); a text holding a NUL is "Process NUL refused".
[[nodiscard]] Result<std::string> wide_path(std::string_view text);

// Records a started process's identity while it is held before running anything.
using IdentityRecorder = std::function<Status(const update::ProcessIdentity& identity)>;

// Starts `executable` with `arguments` and gives the started process with its creation time.
// With `record`, the process is held before it runs anything until `record` has returned: a
// record that fails ends it unstarted and is the start's error, unchanged, and a caller that
// dies meanwhile ends it unstarted too. A caller that writes an intent before the start and the
// identity in `record` therefore leaves an intent without an identity only when nothing ran.
// Refusals in order: refuse_reparse of the executable (its texts), "Process NUL refused" (the
// executable, then each argument), "Launcher cwd unavailable" (no parent folder), "Launcher
// process creation refused: {}" (the executable cannot be opened or started), "Launcher process
// time unavailable: {}", then verify_process_identity's texts ("Launcher process already exited"
// for a process that ended at once). A started process is never ended by a failure here.
[[nodiscard]] Result<LauncherProcess> spawn_launcher_process(
    const std::filesystem::path& executable, const std::vector<std::string>& arguments,
    std::uint32_t flags, const IdentityRecorder& record = {});

}  // namespace tarnwhistle::update_windows
