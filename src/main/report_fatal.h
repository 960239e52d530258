// The one presenter of refusals that keep the launcher from starting.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tarnwhistle::main {

// Exit code of every fatal refusal.
inline constexpr int kExitRefused = 2;

// False when the process arguments (program path included) name a helper run given as the
// separate "--launcher-helper" argument, or any fixture option: those processes are watched by
// another process, not a person. Also false for a message with a NUL, which no box can show.
[[nodiscard]] bool should_show_error_box(std::span<const std::string> process_args,
                                         std::string_view message);

// Writes "Tarnwhistle Launcher refused: {message}" and a line break to standard error and, when
// should_show_error_box allows it, shows the message in a modal error box. Returns; the caller
// exits with kExitRefused.
void report_fatal(std::span<const std::string> process_args, std::string_view message);

}  // namespace tarnwhistle::main
