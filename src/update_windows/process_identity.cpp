// Opening and verifying launcher-side processes by identity.
#include "update_windows/process_identity.h"

#include <chrono>

#include "launch/executable_path.h"
#include "release/check.h"

// Calls are qualified: the platform functions of the same names are found by argument lookup.
namespace tarnwhistle::update_windows {
namespace {

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr std::string_view kAlreadyExited = "Launcher process already exited";

// A process that is exiting loses its image and times a moment before its handle signals the
// exit. A read that failed is therefore the exit itself when the handle signals within this
// bound; the bound only limits a wait for something already under way.
constexpr std::chrono::seconds kExitSettles{5};

// `failure` unless the process turns out to have exited: then "Launcher process already exited".
std::unexpected<std::string> exited_or(const platform::Process& process, std::string failure) {
  const Result<bool> exited = platform::wait_process_exit(process, kExitSettles);
  return std::unexpected(exited.value_or(false) ? std::string(kAlreadyExited)
                                                : std::move(failure));
}

}  // namespace

Result<platform::ProcessImage> process_image_path(const platform::Process& process) {
  TW_ASSIGN_OR_RETURN_WRAP(platform::ProcessImage image, platform::process_image_path(process),
                           "Launcher process image unavailable: {}");
  return image;
}

Result<std::string> process_start_time(const platform::Process& process) {
  TW_ASSIGN_OR_RETURN_WRAP(std::string start, platform::process_start_time(process),
                           "Launcher process time unavailable: {}");
  return start;
}

Result<bool> process_running(const platform::Process& process) {
  const Result<bool> running = platform::process_running(process);
  TW_TRY(release::ensure(running.has_value(), "Launcher process wait refused"));
  return *running;
}

Result<update::ProcessIdentity> current_process_identity(const std::filesystem::path& expected) {
  TW_ASSIGN_OR_RETURN_WRAP(const platform::Process self, platform::current_process(),
                           "Launcher process image unavailable: {}");
  TW_ASSIGN_OR_RETURN(const platform::ProcessImage image, update_windows::process_image_path(self));
  TW_TRY(launch::check_running_image(image, expected));
  TW_ASSIGN_OR_RETURN(std::string start, update_windows::process_start_time(self));
  return update::ProcessIdentity{platform::current_process_id(), std::move(start)};
}

Status verify_process_identity(const LauncherProcess& process,
                               const std::filesystem::path& expected) {
  TW_ASSIGN_OR_RETURN(const bool running, update_windows::process_running(process.handle));
  TW_TRY(release::ensure(running, kAlreadyExited));
  const Result<std::string> start = update_windows::process_start_time(process.handle);
  if (!start) {
    return exited_or(process.handle, start.error());
  }
  TW_TRY(release::ensure(*start == process.start, "Launcher process time mismatch"));
  const Result<platform::ProcessImage> image = update_windows::process_image_path(process.handle);
  if (!image) {
    return exited_or(process.handle, image.error());
  }
  return launch::check_running_image(*image, expected);
}

Result<std::optional<LauncherProcess>> open_process_by_identity(
    std::uint32_t pid, std::string_view start, const std::filesystem::path& expected) {
  bool well_formed = pid != 0 && start.size() == 16;
  for (const char c : start) {
    well_formed = well_formed && is_hex_digit(c);
  }
  TW_TRY(release::ensure(well_formed, "Launcher process identity malformed"));
  TW_ASSIGN_OR_RETURN_WRAP(std::optional<platform::Process> handle, platform::open_process(pid),
                           "Launcher process open refused: {}");
  if (!handle) {
    return std::optional<LauncherProcess>();
  }
  LauncherProcess process{pid, std::string(start), std::move(*handle)};
  TW_ASSIGN_OR_RETURN(const bool running, update_windows::process_running(process.handle));
  if (!running) {
    return std::optional<LauncherProcess>();
  }
  const Status verified = verify_process_identity(process, expected);
  if (!verified) {
    if (verified.error() == kAlreadyExited) {
      return std::optional<LauncherProcess>();  // it exited while it was being checked
    }
    return std::unexpected(verified.error());
  }
  return std::optional<LauncherProcess>(std::move(process));
}

}  // namespace tarnwhistle::update_windows
