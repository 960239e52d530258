#include "x11_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace tarnwhistle::testing {
namespace {

// The shown top-level windows of `pid` that take part in the close protocol.
std::vector<Window> closable_windows(Display* display, pid_t pid) {
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  const Atom delete_atom = XInternAtom(display, "WM_DELETE_WINDOW", False);
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> found;
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) {
    return found;
  }
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display, children[i], &attributes) == 0 ||
        attributes.map_state != IsViewable) {
      continue;
    }
    Atom type = 0;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* value = nullptr;
    const bool owned =
        XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                           &format, &items, &after, &value) == Success &&
        value != nullptr && items == 1 &&
        *reinterpret_cast<unsigned long*>(value) == static_cast<unsigned long>(pid);
    if (value != nullptr) XFree(value);
    if (!owned) continue;
    Atom* protocols = nullptr;
    int protocol_count = 0;
    bool closable = false;
    if (XGetWMProtocols(display, children[i], &protocols, &protocol_count) != 0) {
      for (int p = 0; p < protocol_count; ++p) closable = closable || protocols[p] == delete_atom;
      XFree(protocols);
    }
    if (closable) found.push_back(children[i]);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// A window may vanish between listing and asking about it (its process is ending); the error
// that brings only means it is gone, where Xlib's default handler would end the test.
int ignore_error(Display* /*display*/, XErrorEvent* /*error*/) { return 0; }

}  // namespace

X11Windows::X11Windows() {
  XSetErrorHandler(ignore_error);
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) {
    std::fputs("x11 windows: cannot open the display\n", stderr);
    std::abort();
  }
}

X11Windows::~X11Windows() { XCloseDisplay(display_); }

bool X11Windows::wait_shown(pid_t pid, std::chrono::milliseconds bound, bool (*running)(pid_t)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (closable_windows(display_, pid).empty()) {
    if (!running(pid) || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

bool X11Windows::close(pid_t pid) {
  const Atom protocols_atom = XInternAtom(display_, "WM_PROTOCOLS", False);
  const Atom delete_atom = XInternAtom(display_, "WM_DELETE_WINDOW", False);
  const std::vector<Window> windows = closable_windows(display_, pid);
  for (const Window window : windows) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols_atom;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_atom);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window, False, NoEventMask, &event);
  }
  XFlush(display_);
  return !windows.empty();
}

}  // namespace tarnwhistle::testing
