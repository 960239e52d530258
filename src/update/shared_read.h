// Reading a record that another launcher process may be replacing at this moment (the session,
// the transaction, a helper's report): the whole file as it stood when opened, or a refusal.
//
//   refuse an entry open to other users and links -> open for reading (a writer's exclusive
//     hold is retried every 20 ms for 2 s) -> the opened file not open to other users either
//     -> regular file of 1..max bytes -> read at most max + 1 bytes -> the size never changed
//
// On POSIX the atomic writer holds the old record exclusively for the instant of its rename;
// that hold is what Windows reports as a sharing violation, and it is what is retried here.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "common/result.h"

namespace tarnwhistle::update_core {

struct SharedReadLimits {
  static constexpr std::chrono::seconds kRetryFor{2};
  static constexpr std::chrono::milliseconds kRetryInterval{20};
};

inline constexpr std::string_view kReportUnavailable = "Launcher report unavailable: {}";
inline constexpr std::string_view kSnapshotSizeRefused = "Launcher snapshot size refused";
inline constexpr std::string_view kReportChanged = "Launcher report changed";

// Refusals, in order: "Bootstrap entry open to other users refused" (the entry at the path); the
// link texts of safe_fs::refuse_reparse; "Launcher report unavailable: {}" (an open that fails,
// or stays held by a writer for 2 s, with the OS error); "Bootstrap entry open to other users
// refused" (the file opened, which another user owns or group or others may write); "Filesystem
// refused: {}" (metadata and reads); "Launcher snapshot size refused" (empty, over `max`, or not
// a regular file); "Launcher report changed" (the size changed while reading). The retry sleeps
// through `clock`.
[[nodiscard]] Result<std::string> read_shared_file(const std::filesystem::path& path,
                                                   std::uint64_t max,
                                                   const Clock& clock = Clock::real());

}  // namespace tarnwhistle::update_core
