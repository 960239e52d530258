// The transaction engine of the update helper: one call per helper process, made by the helper
// frame while it holds the update locks.
//
//   check, apply: request checks -> transaction folder -> publication (manifest, signature,
//     validating) -> current? done -> check: available, done
//     -> apply: archive (free space, candidate, hash) -> transaction "prepared" -> ok report
//        -> the asking launcher exits -> roll-forward
//   recover: no transaction: the installed launcher is the active one -> start it ("ready")
//            transaction: roll-forward, which abandons an untouched "prepared" one ("recovered")
//   roll-forward: owner -> publication again -> candidate -> parent gone -> replace -> state
//     -> relaunch and acknowledgement -> pointer, complete.json, transaction removed ("complete")
//
// Every step either succeeds or ends the operation with its text; the report keeps the stage
// reached and the frame writes it. Steps are ordered so that a recovery can pick up whatever an
// interrupted run left on disk.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "common/clock.h"
#include "common/result.h"
#include "update/context.h"
#include "update_core/records.h"
#include "update_windows/process_wait.h"

namespace tarnwhistle::update_core {

inline constexpr std::string_view kOperationRefused = "Launcher helper operation refused";

struct HelperLimits {
  // The apply's wait for the asking launcher to exit after "prepared".
  std::chrono::milliseconds parent_exit_wait = update_windows::ProcessLimits::kExitWait;
  // Bytes available on the volume of a folder (safe_fs::free_space unless replaced).
  std::function<Result<std::uint64_t>(const std::filesystem::path&)> free_space;
};

// Runs `operation` ("check", "apply" or "recover"; anything else is "Launcher helper operation
// refused"). `request` is required for check and apply and absent for recover; `target` is the
// validated launcher target of the active pointer and `own_bundle` the SHA-256 of the helper's
// own executable. The report is changed in place and written at every stage change; the final
// write is the caller's.
[[nodiscard]] Status execute_helper_operation(const update::Context& context,
                                              std::string_view operation,
                                              const std::optional<update::Request>& request,
                                              const std::filesystem::path& target,
                                              std::string_view own_bundle, update::Report& report,
                                              const std::filesystem::path& report_path,
                                              const HelperLimits& limits = {},
                                              const Clock& clock = Clock::real());

}  // namespace tarnwhistle::update_core
