// The application context: everything the host needs to open the one window, serve the page
// into it and admit the page's commands. Built once from compiled-in constants
// (main::build_shell_config) and only read afterwards.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/command_authority.h"
#include "shell/web_assets.h"

namespace tarnwhistle::shell {

// The scheme and origin of the application's own pages, and the origins of the bridge's command
// channel that the policy's "connect-src" names (own scheme first, then the HTTP fallback).
inline constexpr std::string_view kScheme = "tarnwhistle";
inline constexpr std::string_view kOrigin = "tarnwhistle://localhost";
inline constexpr std::string_view kBridgeChannelOrigin = "ipc://localhost";
inline constexpr std::string_view kBridgeFallbackOrigin = "http://ipc.localhost";

struct WindowSettings {
  std::string label = "main";
  std::string url = "index.html";  // relative to the application's origin
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool resizable = true;
  bool maximizable = true;
  bool center = false;
  bool visible = true;
  bool focus = true;
  bool decorations = true;
};

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;
  std::string build;
  friend bool operator==(const SemanticVersion&, const SemanticVersion&) = default;
};

// Parses "MAJOR.MINOR.PATCH[-pre][+build]" with decimal parts without leading zeros.
[[nodiscard]] Result<SemanticVersion> parse_semantic_version(std::string_view text);

struct PackageDescription {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

struct ShellConfig {
  std::string product_name;
  std::string version_text;
  std::string app_identifier;
  std::vector<WindowSettings> window_settings;
  std::string security_policy;
  std::vector<std::string> capabilities;
  bool global_bridge = false;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  PackageDescription package_info;
  std::optional<RgbaImage> default_window_icon;
  WebAssets web_assets;
  CommandAuthority command_authority;
  std::vector<std::string> global_scripts;
};

// The configured policy of the page: nine directives joined by "; ".
[[nodiscard]] std::string security_policy();

// The bridge script injected into every page of the window: it defines the page's global
// `__TARNWHISTLE__` whose `core.invoke(command, args)` posts {cmd, args} to the host and resolves
// with the answer's value or rejects with its error text.
[[nodiscard]] std::string_view bridge_script();

}  // namespace tarnwhistle::shell
