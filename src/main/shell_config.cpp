#include "main/shell_config.h"

#include <stdexcept>
#include <string>

#include "shell/command_authority.h"

namespace tarnwhistle::main {
namespace {

constexpr std::string_view kProductName = "Tarnwhistle Launcher";
constexpr std::string_view kVersion = "2.1.0";

shell::WindowSettings main_window() {
  shell::WindowSettings window;
  window.label = "main";
  window.url = "index.html";
  window.title = std::string(kProductName);
  window.width = 1280;
  window.height = 800;
  window.min_width = 960;
  window.min_height = 650;
  return window;
}

shell::PackageDescription package_info() {
  shell::PackageDescription package;
  package.name = std::string(kProductName);
  auto version = shell::parse_semantic_version(kVersion);
  if (!version) {
    throw std::runtime_error(version.error());
  }
  package.version = std::move(*version);
  package.authors = "";
  package.description = "Tarnwhistle launcher — prototype local non provisionné";
  package.package_name = "tarnwhistle-launcher";
  return package;
}

}  // namespace

WebAssets embedded_web_assets() { return shell::embedded_web_assets(); }

ShellConfig build_shell_config(const WebAssets& assets) {
  ShellConfig config;
  config.product_name = std::string(kProductName);
  config.version_text = std::string(kVersion);
  config.app_identifier = "com.tarnwhistle.launcher.prototype";
  config.window_settings = {main_window()};
  config.security_policy = shell::security_policy();
  config.capabilities = {std::string(shell::kCapability)};
  config.global_bridge = true;
  config.frontend_dist = "../ui";
  config.bundle_icons = {"icons/icon.png", "icons/icon.ico"};
  config.web_assets = assets;
  // FIXME: no icon resource is compiled into this build's executable, so the window gets no
  // icon from the configuration, as when the resource is missing.
  config.default_window_icon = std::nullopt;
  config.package_info = package_info();
  config.command_authority = shell::build_command_authority();
  config.global_scripts = {std::string(shell::bridge_script())};
  return config;
}

}  // namespace tarnwhistle::main
