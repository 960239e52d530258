// Hands work to the window system's main loop from any thread.
#pragma once

#include <functional>

namespace tarnwhistle::shell {

// Runs `task` once on the main loop's thread, soon after the loop next iterates. Safe from any
// thread; the task is dropped unrun only if the loop never runs again.
void post_to_main_loop(std::function<void()> task);

}  // namespace tarnwhistle::shell
