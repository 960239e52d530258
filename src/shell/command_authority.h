// Which command calls of a page reach the launcher's dispatcher.
//
// The authority holds the permission manifests (the application's own "__app-acl__", the host's
// "core" default set and one manifest per host command module) and the grants that the one
// capability "snapshot-local" gives: each of the eight page commands, from the window "main",
// on the application's own origin. Nothing else is granted, so the host's own commands (events,
// window, paths, ...) are refused like a misspelt name. Built once, read-only afterwards.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tarnwhistle::shell {

// The eight commands of the page, in the order of their grants (by name).
inline constexpr std::array<std::string_view, 8> kPageCommands = {
    "acknowledge_launcher_ready",   "cancel_game_operation", "get_launcher_snapshot",
    "get_launcher_update_snapshot", "get_news_snapshot",     "refresh_news",
    "start_game_operation",         "start_launcher_update"};

inline constexpr std::string_view kCapability = "snapshot-local";
inline constexpr std::string_view kAppManifest = "__app-acl__";
inline constexpr std::string_view kNotAllowedText = "Command {} not allowed by ACL";

struct Permission {
  std::string identifier;
  std::vector<std::string> allowed_commands;
  std::vector<std::string> denied_commands;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;  // "id" in the same manifest, "manifest:id" in another
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  std::map<std::string, Permission, std::less<>> permissions;
  std::map<std::string, PermissionSet, std::less<>> permission_sets;
};

// A window label pattern: "*" matches any run of characters, "?" any one; all else literally.
class LabelPattern {
 public:
  explicit LabelPattern(std::string pattern) : pattern_(std::move(pattern)) {}
  [[nodiscard]] bool matches(std::string_view label) const;
  [[nodiscard]] const std::string& text() const { return pattern_; }

 private:
  std::string pattern_;
};

enum class OriginKind { kLocal };

struct CommandGrant {
  std::vector<LabelPattern> windows;
  std::vector<LabelPattern> webviews;
  OriginKind origin = OriginKind::kLocal;
};

// Who makes a call: the window and web view labels, and whether the calling page is one of the
// application's own pages (its top-level address is on the application's origin).
struct Caller {
  std::string_view window;
  std::string_view webview;
  bool local_origin = false;
};

class CommandAuthority {
 public:
  // Grants nothing: every call is refused.
  CommandAuthority() = default;
  CommandAuthority(std::map<std::string, PermissionManifest, std::less<>> manifests,
                   std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed,
                   std::map<std::string, std::vector<CommandGrant>, std::less<>> denied,
                   bool has_app_manifest);

  // Admits the call or refuses it with "Command <name> not allowed by ACL". In order: a fitting
  // grant in `denied` refuses; the grants in `allowed` are found by the exact name (letter case
  // counts, nothing is trimmed), none refuses; one that fits the caller's window and origin
  // admits. With no application manifest, the page's own commands from a local page pass.
  [[nodiscard]] Status admit(std::string_view command, const Caller& caller) const;

  [[nodiscard]] const auto& manifests() const { return manifests_; }
  [[nodiscard]] const auto& allowed() const { return allowed_; }
  [[nodiscard]] const auto& denied() const { return denied_; }
  [[nodiscard]] bool has_app_manifest() const { return has_app_manifest_; }

 private:
  std::map<std::string, PermissionManifest, std::less<>> manifests_;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed_;
  std::map<std::string, std::vector<CommandGrant>, std::less<>> denied_;
  bool has_app_manifest_ = true;
};

// The authority of this application: the manifests in their build order and one grant per page
// command for the window "main" on the local origin.
[[nodiscard]] CommandAuthority build_command_authority();

}  // namespace tarnwhistle::shell
