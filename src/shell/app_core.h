// The application's shared insides, owned by App and reached through AppHandle. Internal to the
// framework layer.
#pragma once

#include <atomic>
#include <memory>
#include <typeindex>
#include <unordered_map>

#include "shell/app.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;

namespace tarnwhistle::shell {

struct AppCore : std::enable_shared_from_this<AppCore> {
  ShellConfig config;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states;
  SetupHook setup;
  InvokeHandler handler;
  std::atomic<bool> exit_requested{false};
  std::atomic<int> exit_code{0};
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool ran = false;
};

// Creates the window of `core->config.window_settings.front()` with its web view: the scheme of
// the application's origin served from the embedded page, the bridge script and the command
// channel. Not shown. Fails with a text when the window system refuses.
[[nodiscard]] Status create_page_window(const std::shared_ptr<AppCore>& core);

// The address the window starts at: the origin, "/", and the configured start address.
[[nodiscard]] std::string start_address(const WindowSettings& window);

}  // namespace tarnwhistle::shell
