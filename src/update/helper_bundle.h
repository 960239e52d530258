// Helper bundles: content-addressed copies of launcher executables in the bootstrap folder. A
// bundle is the folder "<sha256>" holding "helper.exe"; the file is valid only while it hashes
// to the folder's name, and every user checks that before trusting it. Bundles are only ever
// added, never changed or removed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "update/context.h"

namespace tarnwhistle::update_core {

class HeldDigests;

inline constexpr std::string_view kHelperFileName = "helper.exe";

// Makes sure the bundle of `executable` exists and is valid, and gives its name (the executable's
// SHA-256): creates the bootstrap folder and the bundle folder as needed, then either verifies
// an existing helper.exe ("Existing launcher helper corrupted", left in place) or copies the
// executable there with copy_with_hash. Refusals also: safe_fs's texts, sha256_file's.
[[nodiscard]] Result<std::string> install_helper_bundle(const update::Context& context,
                                                        const std::filesystem::path& executable);
// The same, hashing the executable and an existing helper.exe through `digests` (same answers).
[[nodiscard]] Result<std::string> install_helper_bundle(const update::Context& context,
                                                        const std::filesystem::path& executable,
                                                        HeldDigests* digests);

// What install_helper_bundle refuses of the bundle `bundle` as open to other users, found without
// writing anything: its folder, then its helper.exe, each when it exists ("Bootstrap entry open
// to other users refused"; "Filesystem refused: {}" when one cannot be inspected). Lets a caller
// that installs the bundle after its first write refuse before it.
[[nodiscard]] Status refuse_shared_bundle(const update::Context& context, std::string_view bundle);

// The path of helper.exe in the bundle `bundle`, once it hashes to that name: "Invalid SHA256"
// for a name that is not 64 lower-case hexadecimal characters, sha256_file's texts (a missing
// file fails at its opening), "Launcher helper bundle hash refused".
[[nodiscard]] Result<std::filesystem::path> helper_bundle_path(const update::Context& context,
                                                               std::string_view bundle);
// The same, hashing helper.exe through `digests` (same answers).
[[nodiscard]] Result<std::filesystem::path> helper_bundle_path(const update::Context& context,
                                                               std::string_view bundle,
                                                               HeldDigests* digests);

}  // namespace tarnwhistle::update_core
