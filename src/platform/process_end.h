// Ending the running process with an exit code while other threads may still be at work.
//
// The launcher's jobs run on detached threads that nobody waits for: a news refresh, an update
// check or a game operation may be inside a download, a TLS set-up or a record write when the
// application exits. Returning from main would run the C++ runtime's and the libraries' teardown
// (static destructors, atexit handlers such as OpenSSL's cleanup) under those threads and free
// what they still use. Ending the process at once stops every thread where it is, which the
// launcher's files already survive: records are written to a temporary name, flushed and renamed,
// so an interruption leaves the old record or the new one, never a torn one, and locks held by
// open handles are released by the system with the process.
#pragma once

namespace tarnwhistle::platform {

// Writes out what the C streams (standard output and error) still buffer, then ends the process
// with `code` without running static destructors or atexit handlers. A build with the leak
// checker runs its check first, as a normal exit would. Windows: the same through `_Exit`, which
// ends the process without its C runtime's teardown.
[[noreturn]] void end_process(int code);

}  // namespace tarnwhistle::platform
