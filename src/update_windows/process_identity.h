// Launcher-side processes named by identity: a process id together with its creation time,
// always checked against the executable the process must be running. An id is never used alone.
//
// The self-update records store identities; whoever checks one supplies the expected
// executable. This file reads the identity of the current process and opens a recorded process
// only when it is still that same process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"
#include "platform/process.h"

namespace tarnwhistle::update {

// One process instance: id (never 0 in a record) and creation time as 16 lower-case
// hexadecimal digits, zero-padded.
struct ProcessIdentity {
  std::uint32_t pid = 0;
  std::string start;
  friend bool operator==(const ProcessIdentity&, const ProcessIdentity&) = default;
};

}  // namespace tarnwhistle::update

namespace tarnwhistle::update_windows {

// A process the update code started or opened and still holds. Dropping it closes the handle
// and never ends the process.
struct LauncherProcess {
  std::uint32_t pid = 0;
  // The creation time; for an opened process the recorded text that was verified.
  std::string start;
  platform::Process handle;
};

// The image the process runs ("Launcher process image unavailable: {}").
[[nodiscard]] Result<platform::ProcessImage> process_image_path(const platform::Process& process);

// The creation time text ("Launcher process time unavailable: {}").
[[nodiscard]] Result<std::string> process_start_time(const platform::Process& process);

// True while the process runs, false once it exited ("Launcher process wait refused").
[[nodiscard]] Result<bool> process_running(const platform::Process& process);

// The current process's identity, after its image was found to be `expected` under the rule of
// launch::check_executable_path ("Client executable mismatch"). Errors of process_image_path
// and process_start_time.
[[nodiscard]] Result<update::ProcessIdentity> current_process_identity(
    const std::filesystem::path& expected);

// In order: still running ("Launcher process already exited", or process_running's error),
// created at exactly the recorded start text ("Launcher process time mismatch"; an upper-case
// record never matches), running `expected` (process_image_path's error, then the texts of
// launch::check_running_image). A time or image read that fails because the process is exiting
// meanwhile is "Launcher process already exited" as well.
[[nodiscard]] Status verify_process_identity(const LauncherProcess& process,
                                             const std::filesystem::path& expected);

// The recorded process, opened, when it still runs as that identity; none when no process has
// the id or it has exited. A pid of 0 or a start text that is not 16 hexadecimal digits (either
// case) gives "Launcher process identity malformed" before anything is opened; a failed open
// "Launcher process open refused: {}". A live process under a reused id is an error ("Launcher
// process time mismatch"), never none; one that exits while it is being checked is none. Every
// error path closes the handle it opened.
[[nodiscard]] Result<std::optional<LauncherProcess>> open_process_by_identity(
    std::uint32_t pid, std::string_view start, const std::filesystem::path& expected);

}  // namespace tarnwhistle::update_windows
