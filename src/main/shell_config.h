// What the entry hands to the application shell: the table of embedded web files and the
// application context built from compiled-in constants. The shell itself (window, scheme, page)
// builds on these.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwhistle::main {

// The compiled-in web files: path to compressed bytes, the script hashes the security policy
// admits, and each page's inline-script hashes.
struct WebAssets {
  std::map<std::string, std::string, std::less<>> files;
  std::vector<std::string> script_hashes;
  std::map<std::string, std::vector<std::string>, std::less<>> inline_script_hashes;
};

// The eight commands the page may call, and nothing else.
inline constexpr std::array<std::string_view, 8> kPageCommands = {
    "get_launcher_snapshot", "get_launcher_update_snapshot", "get_news_snapshot",
    "start_game_operation",  "cancel_game_operation",        "start_launcher_update",
    "refresh_news",          "acknowledge_launcher_ready"};

// The application context from which the application is built.
struct ShellConfig {
  std::string identifier;
  std::string product_name;
  std::string version;
  std::string window_label;
  std::string capability;
  std::vector<std::string> allowed_commands;
  WebAssets assets;
};

// The compiled-in web files of this build.
[[nodiscard]] WebAssets embedded_web_assets();

// Builds the application context from compiled-in constants. Runs on the context-creation thread;
// it has no error result: a failure is a fatal error of that thread.
[[nodiscard]] ShellConfig build_shell_config(WebAssets assets);

}  // namespace tarnwhistle::main
