// The launcher's window seen from the X server, as a window manager sees it: found by the process
// that owns it, and closed the way a title bar's close button closes it (the WM_DELETE_WINDOW
// message of the window manager protocol), so the application runs its own close path.
#pragma once

#include <sys/types.h>

#include <chrono>

typedef struct _XDisplay Display;

namespace tarnwhistle::testing {

class X11Windows {
 public:
  // Connects to $DISPLAY; aborts the test binary when it cannot.
  X11Windows();
  ~X11Windows();
  X11Windows(const X11Windows&) = delete;
  X11Windows& operator=(const X11Windows&) = delete;

  // Waits until `pid` shows a top-level window that accepts the close message; false after
  // `bound`, or at once when the process has ended meanwhile (`running` says so).
  [[nodiscard]] bool wait_shown(pid_t pid, std::chrono::milliseconds bound,
                                bool (*running)(pid_t));
  // Asks every shown top-level window of `pid` to close; false when it has none.
  bool close(pid_t pid);

 private:
  Display* display_ = nullptr;
};

}  // namespace tarnwhistle::testing
