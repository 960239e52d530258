// The game client's command line: the argument texts it is started with, and the Windows form of
// that line (UTF-16, every argument quoted) whose length is the one limit on the arguments.
//
// Windows hands a child one command-line string that the child splits back into arguments, so
// each argument is quoted for the documented splitting rules. A POSIX start passes the argument
// vector itself and nothing is split, but the same line is still built to hold the start to the
// same length limit on every platform.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tarnwhistle::launch {

// The longest command line a client start accepts, in UTF-16 units without the terminating NUL:
// lines must stay below this.
inline constexpr std::size_t kCommandLineLimit = 32767;

// The UTF-16 form of a UTF-8 text with a terminating NUL. A text holding a NUL character gives
// "Process argument NUL refused"; bytes that are not UTF-8 give "Process argument UTF-8 refused".
[[nodiscard]] Result<std::u16string> to_wide_arg(std::string_view text);

// The text in double quotes, with backslashes doubled only where the splitting rules would
// otherwise eat them: a run of n backslashes before a quote becomes 2n+1 backslashes and the
// quote, a run at the end becomes 2n backslashes, any other backslash stays as it is.
// `text` has no terminating NUL.
[[nodiscard]] std::u16string quote_arg(std::u16string_view text);

// The four arguments a client is started with: the executable path, "--", the acknowledgement
// file ("--launcher-session=<path>") and the challenge ("--launcher-challenge=<challenge>").
[[nodiscard]] std::vector<std::string> client_arguments(std::string_view executable,
                                                        std::string_view ack_path,
                                                        std::string_view challenge);

// The quoted, blank-separated command line of `arguments` with a terminating NUL; the errors of
// to_wide_arg, or "Client arguments too long" when the line reaches kCommandLineLimit units.
[[nodiscard]] Result<std::u16string> client_command_line(const std::vector<std::string>& arguments);

}  // namespace tarnwhistle::launch
