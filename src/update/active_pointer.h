// The active pointer, active.json in the bootstrap folder: which helper bundle is active and
// which launcher executable updates replace. This is its only reader.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/result.h"
#include "update/context.h"
#include "update_core/records.h"

namespace tarnwhistle::update_core {

inline constexpr std::string_view kPointerFileName = "active.json";
inline constexpr std::size_t kPointerMaxBytes = 4096;

// The pointer as read, once, in this order: read whole, 1 to 4096 bytes (safe_fs::read_bounded's
// texts), strict update::Pointer ("JSON size/BOM refused", "Strict JSON refused: {}"), `format`
// 1 ("Launcher pointer format refused"), `bundle` a digest text ("Invalid SHA256"), `target` a
// launcher target (launcher_target's texts), and the bundle's helper present and hashing to its
// name (helper_bundle_path's texts).
[[nodiscard]] Result<update::Pointer> read_pointer(const update::Context& context);

}  // namespace tarnwhistle::update_core
