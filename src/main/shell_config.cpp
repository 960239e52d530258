#include "main/shell_config.h"

#include <utility>

namespace tarnwhistle::main {

WebAssets embedded_web_assets() {
  // FIXME: the page and its assets are not embedded yet; the table is empty until they are.
  return WebAssets{};
}

ShellConfig build_shell_config(WebAssets assets) {
  ShellConfig config;
  config.identifier = "com.tarnwhistle.launcher";
  config.product_name = "Tarnwhistle Launcher";
  config.version = "2.1.0";
  config.window_label = "main";
  config.capability = "snapshot-local";
  config.allowed_commands.assign(kPageCommands.begin(), kPageCommands.end());
  config.assets = std::move(assets);
  return config;
}

}  // namespace tarnwhistle::main
