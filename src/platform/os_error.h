// The launcher's one OS error description: the system's message for an error code, in the C
// locale, then " (os error N)" ("No such file or directory (os error 2)"). Every platform
// function builds its errors here, so callers only ever wrap finished texts.
//
// On POSIX the code is an errno value; on Windows it is a GetLastError() value and the message
// comes from FormatMessageW, so the same fault reads differently per platform but always has
// this form.
#pragma once

#include <string>
#include <string_view>

namespace tarnwhistle::platform {

// The fixed description given, before any system call, for a path that holds a NUL character:
// such a path cannot be passed to the operating system without being cut short.
inline constexpr std::string_view kNulInPathText = "path contains a NUL character";

// The fixed description given for an entry that must be the user's alone (a named mutex's folders
// and lock file, a lock file opened with OpenMode::kLock, the launcher's data, program and game
// folders) when another user owns it or, where nothing narrows it, when group or others may use
// it: such an entry could be planted, swapped or held by another user.
inline constexpr std::string_view kNotPrivateText =
    "folder or file belongs to another user or is open to other users";

// "<message> (os error <code>)". Thread-safe; never depends on the user's locale.
[[nodiscard]] std::string os_error_description(int code);

}  // namespace tarnwhistle::platform
