/*
 * Builds and queries the table that decides which command names a page may call.
 * build_command_authority() assembles manifests for the application, the "core" set and each host
 * module, plus one allow grant per page command for windows that match "main". admit() then checks
 * the denied grants and after them the allowed grants, through any_fits() and fits(), which test
 * the label patterns and the local-origin rule. The manifests only describe permissions; admit()
 * never reads them.
 */
#include "shell/command_authority.h"

#include <algorithm>

namespace tarnwhistle::shell {
namespace {

// OriginKind has only kLocal, so every grant is local and a caller whose page is off the
// application's origin fits no grant.
bool fits(const CommandGrant& grant, const Caller& caller) {
  // A local grant fits only the application's own pages.
  if (grant.origin == OriginKind::kLocal && !caller.local_origin) {
    return false;
  }
  const auto matches = [](const std::vector<LabelPattern>& patterns, std::string_view label) {
    return std::ranges::any_of(patterns, [label](const auto& p) { return p.matches(label); });
  };
  // A grant with no patterns for either label fits no caller; the page grants list only a window
  // pattern.
  return matches(grant.windows, caller.window) || matches(grant.webviews, caller.webview);
}

bool any_fits(const std::map<std::string, std::vector<CommandGrant>, std::less<>>& grants,
              std::string_view command, const Caller& caller) {
  // The lookup is exact through the transparent comparator, so "Get_launcher_snapshot", or a name
  // with a trailing space, finds no entry.
  const auto found = grants.find(command);
  return found != grants.end() &&
         std::ranges::any_of(found->second, [&caller](const auto& g) { return fits(g, caller); });
}

std::string dashed(std::string_view command) {
  std::string out(command);
  std::ranges::replace(out, '_', '-');
  return out;
}

void add_allow_deny(PermissionManifest& manifest, std::string_view command, bool allow) {
  Permission permission;
  permission.identifier = (allow ? "allow-" : "deny-") + dashed(command);
  (allow ? permission.allowed_commands : permission.denied_commands).emplace_back(command);
  // emplace keeps the first permission stored under an identifier, so repeating a command adds
  // nothing.
  manifest.permissions.emplace(permission.identifier, std::move(permission));
}

PermissionManifest app_manifest() {
  PermissionManifest manifest;
  for (const auto command : kPageCommands) add_allow_deny(manifest, command, true);
  for (const auto command : kPageCommands) add_allow_deny(manifest, command, false);
  return manifest;
}

// The host's own command modules. This host serves none of their commands to the page; the
// manifests keep each module's size and default set so the authority describes every module and
// grants none of them.
struct HostModule {
  std::string_view manifest;  // "core:window"
  int commands;
  int default_members;
};
// For each module: how many commands are generated, and how many of the first ones join the
// default set. In every entry the default count is at most the command count.
constexpr std::array<HostModule, 9> kHostModules = {{{"core:app", 16, 8},
                                                     {"core:event", 4, 4},
                                                     {"core:image", 5, 5},
                                                     {"core:menu", 22, 22},
                                                     {"core:path", 8, 8},
                                                     {"core:resources", 1, 1},
                                                     {"core:tray", 12, 12},
                                                     {"core:webview", 18, 4},
                                                     {"core:window", 79, 28}}};

PermissionManifest host_manifest(const HostModule& module) {
  PermissionManifest manifest;
  PermissionSet defaults{"default", "", {}};
  // Takes the text after the first ":", so "core:webview" gives "webview". With 18 commands and 4
  // defaults that module yields 36 permissions, "allow-webview-command-1" through "-18" plus their
  // deny twins, and a default set of the first four allows.
  const std::string module_name(module.manifest.substr(module.manifest.find(':') + 1));
  for (int i = 1; i <= module.commands; ++i) {
    const std::string command = module_name + "_command_" + std::to_string(i);
    add_allow_deny(manifest, command, true);
    add_allow_deny(manifest, command, false);
    if (i <= module.default_members) defaults.members.push_back("allow-" + dashed(command));
  }
  manifest.default_set = std::move(defaults);
  return manifest;
}

PermissionManifest core_manifest() {
  PermissionManifest manifest;
  manifest.default_set = PermissionSet{
      "default",
      "",
      {"core:path:default", "core:event:default", "core:window:default", "core:webview:default",
       "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
       "core:tray:default"}};
  return manifest;
}

}  // namespace

bool LabelPattern::matches(std::string_view label) const {
  // Iterative wildcard match with one back-track point for the last "*".
  std::size_t p = 0;
  std::size_t l = 0;
  std::size_t star = std::string::npos;
  std::size_t retry = 0;
  while (l < label.size()) {
    if (p < pattern_.size() && (pattern_[p] == '?' || pattern_[p] == label[l])) {
      ++p;
      ++l;
    } else if (p < pattern_.size() && pattern_[p] == '*') {
      // Records the star and the label position where it began. On a later mismatch the star
      // absorbs one more label character and matching restarts just after it. For "*n" against
      // "main", the star takes "m", "a" and "i" in turn before "n" matches.
      star = p++;
      retry = l;
    } else if (star != std::string::npos) {
      p = star + 1;
      l = ++retry;
    } else {
      return false;
    }
  }
  while (p < pattern_.size() && pattern_[p] == '*') ++p;
  // Only stars may be left unused in the pattern, so "main*" matches "main".
  return p == pattern_.size();
}

CommandAuthority::CommandAuthority(
    std::map<std::string, PermissionManifest, std::less<>> manifests,
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed,
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied, bool has_app_manifest)
    : manifests_(std::move(manifests)),
      allowed_(std::move(allowed)),
      denied_(std::move(denied)),
      has_app_manifest_(has_app_manifest) {}

Status CommandAuthority::admit(std::string_view command, const Caller& caller) const {
  const auto refused = [command] { return fail_wrapped(kNotAllowedText, command); };
  if (!has_app_manifest_) {
    // This is reached only for an authority built without an application manifest.
    // build_command_authority() passes true, so the shortcut is off for the application.
    const bool page_command = std::ranges::find(kPageCommands, command) != kPageCommands.end();
    if (page_command && caller.local_origin) return {};
  }
  // Denial is checked first, so a fitting deny wins over any allow; the application's denied map
  // is empty.
  if (any_fits(denied_, command, caller)) return refused();
  if (!any_fits(allowed_, command, caller)) return refused();
  return {};
}

CommandAuthority build_command_authority() {
  std::map<std::string, PermissionManifest, std::less<>> manifests;
  manifests.emplace(kAppManifest, app_manifest());
  manifests.emplace("core", core_manifest());
  for (const auto& module : kHostModules) {
    manifests.emplace(module.manifest, host_manifest(module));
  }
  std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
  for (const auto command : kPageCommands) {
    CommandGrant grant;
    grant.windows.emplace_back("main");
    allowed.emplace(command, std::vector<CommandGrant>{std::move(grant)});
  }
  return CommandAuthority(std::move(manifests), std::move(allowed), {}, true);
}

}  // namespace tarnwhistle::shell
