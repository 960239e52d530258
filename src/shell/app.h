// The application framework the launcher runs on: one GTK window holding a WebKitGTK view of the
// embedded page, shared state registered by type, a set-up hook, an invoke handler for the page's
// admitted commands, and exit with a code from any thread.
//
//   AppBuilder().manage(engine).setup(hook).invoke_handler(handler).build(config) -> App
//   App::run(): set-up hook, window shown, page loaded, main loop until exit; gives the exit code
//
// Every command call of the page is admitted by the configuration's CommandAuthority first; a
// refused call never reaches the handler. The handler runs on the main thread and may answer at
// once or later from any thread through the call's responder.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "common/result.h"
#include "shell/responder.h"
#include "shell/shell_config.h"

namespace tarnwhistle::shell {

struct AppCore;

// A copyable handle on the running application, usable from any thread.
class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}

  // Ends the main loop; App::run() then returns `code`. The first request wins.
  void exit(int code) const;

  // The state registered for type T, or nullptr when none was.
  template <class T>
  [[nodiscard]] std::shared_ptr<T> state() const {
    return std::static_pointer_cast<T>(find_state(typeid(T)));
  }

  [[nodiscard]] const ShellConfig& config() const;

 private:
  [[nodiscard]] std::shared_ptr<void> find_state(std::type_index type) const;
  std::shared_ptr<AppCore> core_;
};

struct Invoke {
  std::string command;
  std::string args_json;  // the call's argument object as JSON text; "{}" without arguments
  std::string window_label;
  std::string webview_label;
  AppHandle app;
  InvokeResponder responder;
};

using InvokeHandler = std::function<void(Invoke)>;
using SetupHook = std::function<void(const AppHandle&)>;

class App {
 public:
  explicit App(std::shared_ptr<AppCore> core) : core_(std::move(core)) {}
  App(App&&) noexcept = default;
  App& operator=(App&&) noexcept = default;
  ~App();

  [[nodiscard]] AppHandle handle() const { return AppHandle(core_); }

  // Runs the set-up hook, shows the window with its start page and runs the main loop until
  // exit() or the window is closed (code 0). Call once, on the thread that built the app.
  [[nodiscard]] int run();

 private:
  std::shared_ptr<AppCore> core_;
};

class AppBuilder {
 public:
  // Registers `state` under its type; a second state of the same type makes build() fail.
  template <class T>
  AppBuilder& manage(std::shared_ptr<T> state) {
    add_state(typeid(T), std::static_pointer_cast<void>(std::move(state)));
    return *this;
  }
  AppBuilder& setup(SetupHook hook);
  AppBuilder& invoke_handler(InvokeHandler handler);

  // Opens the window system and creates the window and its view from `config` (not yet shown).
  // Fails with a text when no display can be opened, no window is configured or a state type
  // was registered twice.
  [[nodiscard]] Result<App> build(ShellConfig config);

 private:
  void add_state(std::type_index type, std::shared_ptr<void> state);

  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
  std::string duplicate_state_;
  SetupHook setup_;
  InvokeHandler handler_;
};

}  // namespace tarnwhistle::shell
