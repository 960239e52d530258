// Starting the game client with the game root's client.lock as its one inherited handle, and
// checking afterwards, as often as asked, that it still runs unchanged from the expected
// executable.
//
// Start: check paths and challenge -> build the four arguments and hold them to the command-line
// limit -> create the process from the open executable, passing client.lock -> close the
// launcher's client.lock handle whatever happened -> read the new process's creation time ->
// check the process once. A failure at any step closes everything the start opened and the
// client.lock handle it was given; a process that was created is never ended.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/file.h"
#include "platform/process.h"

namespace tarnwhistle::launch {

// The started client as the launch keeps it. Dropping it closes the handle; the client runs on.
struct ClientProcess {
  // The creation time, 16 lower-case hexadecimal digits.
  std::string start;
  // The executable path that was started.
  std::filesystem::path image;
  platform::Process process;
  std::uint32_t pid = 0;
};

// Starts `executable_path` from `executable`, the caller's open handle of that same file, which
// the caller has checked and holds so that the file cannot change before the client is created
// from it. Arguments: the executable path, "--", "--launcher-session=<ack_path>" and
// "--launcher-challenge=<challenge>"; working folder: the executable's folder; environment: the
// launcher's. The client inherits `lock` (client.lock) and nothing else of the launcher's.
//
// Refusals, in order: safe_fs::refuse_reparse of the executable then the acknowledgement path,
// "Invalid version reference", "Process argument NUL refused", "Process argument UTF-8 refused",
// "Client directory absent", "Client arguments too long", "Client creation refused: {}",
// "Created process identity unavailable: {}", then those of check_client_process.
[[nodiscard]] Result<ClientProcess> start_client(platform::File lock,
                                                 const std::filesystem::path& executable_path,
                                                 const platform::File& executable,
                                                 const std::filesystem::path& ack_path,
                                                 std::string_view challenge);

// Success while the client still runs ("Client process exited or unavailable"), keeps its
// creation time ("Client process time unavailable: {}", "Client process start changed") and
// runs the recorded image ("Client executable unavailable: {}", then check_running_image). A
// time or image read that fails because the client has begun to exit is that exit: "Client
// process exited or unavailable".
[[nodiscard]] Status check_client_process(const ClientProcess& client);

}  // namespace tarnwhistle::launch
