// The bootstrap entry's script: a fixed POSIX sh text, built into the launcher, that starts the
// verified update helper in recover mode without needing anything of the launcher executable.
//
// What the script does, in order (each refusal is one line on standard error and exit status 1):
//   root = the folder holding the script; it and every folder above it must not be a link
//     ("Bootstrap path refused")
//   bundle = "bundle" of active.json (at most 4096 bytes, no link, launcher's compact form,
//     else "Bootstrap metadata refused")
//   when transaction.json exists: bundle = its "owner_bundle" (at most 16384 bytes, same rules)
//   bundle must be 64 lower-case hexadecimal characters ("Bootstrap bundle refused")
//   helper = <root>/<bundle>/helper.exe; no link there or above ("Bootstrap helper path
//     refused"); a missing helper stops with the tool's own message
//   its SHA-256 must equal the bundle ("Bootstrap helper hash refused")
//   exec helper --launcher-helper=recover: the helper's exit status is the script's
//
// The script uses the shell and coreutils only, writes no file and passes no other argument.
#pragma once

#include <cstddef>
#include <string_view>

namespace tarnwhistle::update_core {

inline constexpr std::string_view kBootstrapScriptName = "Start-Tarnwhistle.sh";

// The largest existing script that is read back for comparison.
inline constexpr std::size_t kBootstrapScriptReadMax = 8192;

// The script text: ASCII, every line ended by one line feed, no byte-order mark. The same bytes
// on every call and in every build; an existing script must equal it byte for byte.
[[nodiscard]] std::string_view bootstrap_script();

}  // namespace tarnwhistle::update_core
