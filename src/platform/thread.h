// Threads with an explicit stack size.
//
// The launcher builds its application context on a thread of its own with a fixed stack, so the
// main thread's stack size (set by the executable's image on Windows, by ulimit here) never
// decides whether start-up succeeds.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "common/result.h"

namespace tarnwhistle::platform {

// Starts a thread with `stack_bytes` of stack that runs `body`, and waits for it to end. Fails
// with the OS error description when the thread cannot be created; `body` then never runs. The
// name is given to the thread for debuggers (cut to the platform's limit).
[[nodiscard]] Status run_on_thread_and_join(std::size_t stack_bytes, std::string_view name,
                                            std::function<void()> body);

// Starts a detached thread with `stack_bytes` of stack that runs `body`; nobody waits for it.
// Fails with the OS error description when the thread cannot be created; `body` then never runs.
[[nodiscard]] Status start_detached_thread(std::size_t stack_bytes, std::function<void()> body);

// Gives the calling thread `name` for debuggers and the system's thread lists (cut to the
// platform's limit). Naming is best effort: a refusal leaves the thread unnamed.
void name_current_thread(std::string_view name);

// Marks the calling thread, and the threads it starts afterwards, as background work: when the
// processor is short, the scheduler serves the other threads of the process and the other
// programs first. Best effort: a refusal leaves the priority as it was. (Linux: a nice value 10
// above the thread's own, which is per thread there and inherited by the threads it creates.)
void lower_current_thread_priority();

}  // namespace tarnwhistle::platform
