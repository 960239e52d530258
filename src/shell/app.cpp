#include "shell/app.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/app_core.h"
#include "shell/main_loop.h"

namespace tarnwhistle::shell {

void AppHandle::exit(int code) const {
  if (core_->exit_requested.exchange(true)) {
    return;
  }
  core_->exit_code = code;
  post_to_main_loop([] {
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

std::shared_ptr<void> AppHandle::find_state(std::type_index type) const {
  const auto found = core_->states.find(type);
  return found == core_->states.end() ? nullptr : found->second;
}

const ShellConfig& AppHandle::config() const { return core_->config; }

App::~App() {
  if (core_ && core_->window != nullptr) {
    gtk_widget_destroy(core_->window);
    core_->window = nullptr;
    core_->view = nullptr;
  }
}

int App::run() {
  if (core_->ran) {
    return core_->exit_code;
  }
  core_->ran = true;
  if (core_->setup) {
    core_->setup(handle());
  }
  const auto& window = core_->config.window_settings.front();
  if (window.visible) {
    gtk_widget_show_all(core_->window);
  }
  webkit_web_view_load_uri(core_->view, start_address(window).c_str());
  gtk_main();
  return core_->exit_code;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::invoke_handler(InvokeHandler handler) {
  handler_ = std::move(handler);
  return *this;
}

void AppBuilder::add_state(std::type_index type, std::shared_ptr<void> state) {
  if (!states_.emplace(type, std::move(state)).second && duplicate_state_.empty()) {
    duplicate_state_ = type.name();
  }
}

Result<App> AppBuilder::build(ShellConfig config) {
  if (!duplicate_state_.empty()) {
    return fail_wrapped("state of type {} is managed twice", duplicate_state_);
  }
  if (config.window_settings.empty()) {
    return fail("no window is configured");
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail("cannot open the display");
  }
  auto core = std::make_shared<AppCore>();
  core->config = std::move(config);
  core->states = std::move(states_);
  core->setup = std::move(setup_);
  core->handler = std::move(handler_);
  TW_TRY(create_page_window(core));
  return App(std::move(core));
}

}  // namespace tarnwhistle::shell
