// Admission of the page's command calls, and the authority's make-up.
#include "shell/command_authority.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/result_matchers.h"

namespace tarnwhistle::shell {
namespace {

using testing::FailedWith;
using testing::Succeeded;

// Caller is built as a window label, a second label and a local-origin flag. The first loop shows
// each name in kPageCommands passes for window "main" on the local origin. The cases then show
// that near-misses fail, and each refusal repeats the name exactly as given.
TEST(CommandAuthority, AdmitsExactlyTheEightFromMainOnTheLocalOrigin) {
  const CommandAuthority authority = build_command_authority();
  const Caller main_local{"main", "main", true};
  for (const auto command : kPageCommands) {
    EXPECT_THAT(authority.admit(command, main_local), Succeeded()) << command;
  }
  struct Case {
    std::string_view command;
    Caller caller;
    std::string_view refusal;
  };
  // The cases cover changed letter case, a padding space, a prefix of a real name, unknown names,
  // a permission identifier used as a command, and a wrong or differently cased window label. A
  // non-local origin is also refused, even for window "main". Because the name is echoed verbatim,
  // "get_launcher_snapshot " gives two spaces before "not", and "" gives "Command  not allowed by
  // ACL".
  const Case cases[] = {
      {"GET_LAUNCHER_SNAPSHOT", main_local, "Command GET_LAUNCHER_SNAPSHOT not allowed by ACL"},
      {"Get_launcher_snapshot", main_local, "Command Get_launcher_snapshot not allowed by ACL"},
      {"get_launcher_snapshot ", main_local, "Command get_launcher_snapshot  not allowed by ACL"},
      {" get_launcher_snapshot", main_local, "Command  get_launcher_snapshot not allowed by ACL"},
      {"get_launcher", main_local, "Command get_launcher not allowed by ACL"},
      {"delete_everything", main_local, "Command delete_everything not allowed by ACL"},
      {"", main_local, "Command  not allowed by ACL"},
      {"plugin:event|listen", main_local, "Command plugin:event|listen not allowed by ACL"},
      {"window_command_1", main_local, "Command window_command_1 not allowed by ACL"},
      {"allow-get-launcher-snapshot", main_local,
       "Command allow-get-launcher-snapshot not allowed by ACL"},
      {"get_launcher_snapshot", {"other", "main", true},
       "Command get_launcher_snapshot not allowed by ACL"},
      {"get_launcher_snapshot", {"Main", "Main", true},
       "Command get_launcher_snapshot not allowed by ACL"},
      {"get_launcher_snapshot", {"main2", "main2", true},
       "Command get_launcher_snapshot not allowed by ACL"},
      {"start_game_operation", {"main", "main", false},
       "Command start_game_operation not allowed by ACL"},
      {"refresh_news", {"other", "other", false}, "Command refresh_news not allowed by ACL"},
  };
  // The brackets in the trace make leading and trailing spaces in a refused name visible.
  for (const auto& c : cases) {
    EXPECT_THAT(authority.admit(c.command, c.caller), FailedWith(std::string(c.refusal)))
        << "[" << c.command << "] window " << c.caller.window;
  }
}

// The first block shows a deny entry beats a matching allow entry. The second shows that with no
// app manifest, a local page command passes from any window. Non-local callers and names outside
// the page commands are still refused.
TEST(CommandAuthority, DeniedGrantsComeFirstAndNoManifestLetsLocalPageCommandsThrough) {
  CommandGrant main_grant;
  main_grant.windows.emplace_back("main");
  // std::less<> makes the map comparator transparent, so lookups can use a string_view without
  // building a std::string.
  std::map<std::string, std::vector<CommandGrant>, std::less<>> both;
  both["refresh_news"] = {main_grant};
  // The same map goes in both grant positions, so refresh_news is both allowed and denied for
  // "main". The refusal proves denial is checked first.
  const CommandAuthority denying({}, both, both, true);
  EXPECT_THAT(denying.admit("refresh_news", {"main", "main", true}),
              FailedWith("Command refresh_news not allowed by ACL"));

  // The empty grants and false mean no app manifest. The window label "any" is not matched against
  // anything here, yet the local call is admitted.
  const CommandAuthority unmanaged({}, {}, {}, false);
  EXPECT_THAT(unmanaged.admit("refresh_news", {"any", "any", true}), Succeeded());
  EXPECT_THAT(unmanaged.admit("refresh_news", {"main", "main", false}),
              FailedWith("Command refresh_news not allowed by ACL"));
  EXPECT_THAT(unmanaged.admit("window_command_1", {"main", "main", true}),
              FailedWith("Command window_command_1 not allowed by ACL"));
}

// Each page command in the built authority has exactly one grant: window "main" only, no webview
// patterns, local origin. Nothing is denied.
TEST(CommandAuthority, OneLocalMainGrantPerCommandAndNothingDenied) {
  const CommandAuthority authority = build_command_authority();
  EXPECT_TRUE(authority.has_app_manifest());
  EXPECT_TRUE(authority.denied().empty());
  std::vector<std::string> commands;
  for (const auto& [command, grants] : authority.allowed()) {
    commands.push_back(command);
    // ASSERT here stops the test before grants[0] or windows[0] could be read from an empty
    // vector.
    ASSERT_EQ(grants.size(), 1u) << command;
    ASSERT_EQ(grants[0].windows.size(), 1u);
    EXPECT_EQ(grants[0].windows[0].text(), "main");
    EXPECT_TRUE(grants[0].webviews.empty());
    EXPECT_EQ(grants[0].origin, OriginKind::kLocal);
  }
  EXPECT_THAT(commands, ::testing::ElementsAreArray(kPageCommands));
}

// The manifests come out as "__app-acl__" followed by the "core" entries in this order. Each is
// then checked for its permissions, permission sets and default set.
TEST(CommandAuthority, ManifestsHaveTheirShape) {
  const CommandAuthority authority = build_command_authority();
  std::vector<std::string> names;
  for (const auto& [name, manifest] : authority.manifests()) names.push_back(name);
  EXPECT_THAT(names, ::testing::ElementsAre("__app-acl__", "core", "core:app", "core:event",
                                            "core:image", "core:menu", "core:path",
                                            "core:resources", "core:tray", "core:webview",
                                            "core:window"));

  const auto& app = authority.manifests().find("__app-acl__")->second;
  EXPECT_FALSE(app.default_set.has_value());
  EXPECT_TRUE(app.permission_sets.empty());
  struct AppPermission {
    std::string_view identifier;
    std::string_view allowed;
    std::string_view denied;
  };
  // Each of the eight page commands has one allow- and one deny- permission, sixteen in all. An
  // allow- entry names its command only in allowed_commands, and a deny- entry only in
  // denied_commands. An empty column stands for an empty list.
  const AppPermission table[] = {
      {"allow-acknowledge-launcher-ready", "acknowledge_launcher_ready", ""},
      {"allow-cancel-game-operation", "cancel_game_operation", ""},
      {"allow-get-launcher-snapshot", "get_launcher_snapshot", ""},
      {"allow-get-launcher-update-snapshot", "get_launcher_update_snapshot", ""},
      {"allow-get-news-snapshot", "get_news_snapshot", ""},
      {"allow-refresh-news", "refresh_news", ""},
      {"allow-start-game-operation", "start_game_operation", ""},
      {"allow-start-launcher-update", "start_launcher_update", ""},
      {"deny-acknowledge-launcher-ready", "", "acknowledge_launcher_ready"},
      {"deny-cancel-game-operation", "", "cancel_game_operation"},
      {"deny-get-launcher-snapshot", "", "get_launcher_snapshot"},
      {"deny-get-launcher-update-snapshot", "", "get_launcher_update_snapshot"},
      {"deny-get-news-snapshot", "", "get_news_snapshot"},
      {"deny-refresh-news", "", "refresh_news"},
      {"deny-start-game-operation", "", "start_game_operation"},
      {"deny-start-launcher-update", "", "start_launcher_update"},
  };
  // Matching the size to the table means any extra permission in the app manifest fails the test.
  ASSERT_EQ(app.permissions.size(), std::size(table));
  // The lambda turns "" into an empty vector and any other name into a one-element vector,
  // matching how the permission lists are compared.
  const auto listed = [](std::string_view command) {
    return command.empty() ? std::vector<std::string>{}
                           : std::vector<std::string>{std::string(command)};
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.identifier);
    const auto found = app.permissions.find(row.identifier);
    ASSERT_NE(found, app.permissions.end());
    EXPECT_EQ(found->second.identifier, row.identifier);
    EXPECT_EQ(found->second.allowed_commands, listed(row.allowed));
    EXPECT_EQ(found->second.denied_commands, listed(row.denied));
  }

  // "core" holds no permissions of its own, only a default set that names each module's default
  // set in a fixed order.
  const auto& core = authority.manifests().find("core")->second;
  EXPECT_TRUE(core.permissions.empty());
  ASSERT_TRUE(core.default_set.has_value());
  EXPECT_EQ(core.default_set->identifier, "default");
  EXPECT_THAT(core.default_set->members,
              ::testing::ElementsAre("core:path:default", "core:event:default",
                                     "core:window:default", "core:webview:default",
                                     "core:app:default", "core:image:default",
                                     "core:resources:default", "core:menu:default",
                                     "core:tray:default"));

  struct Module {
    std::string_view name;
    std::size_t permissions;
    std::size_t defaults;
  };
  // Each row gives a module's expected permission count and default-set size; for example,
  // core:window has 158 permissions, 28 of them in its default set.
  const Module modules[] = {{"core:app", 32, 8},     {"core:event", 8, 4},
                            {"core:image", 10, 5},   {"core:menu", 44, 22},
                            {"core:path", 16, 8},    {"core:resources", 2, 1},
                            {"core:tray", 24, 12},   {"core:webview", 36, 4},
                            {"core:window", 158, 28}};
  for (const auto& module : modules) {
    SCOPED_TRACE(module.name);
    const auto& manifest = authority.manifests().find(module.name)->second;
    EXPECT_EQ(manifest.permissions.size(), module.permissions);
    EXPECT_TRUE(manifest.permission_sets.empty());
    ASSERT_TRUE(manifest.default_set.has_value());
    EXPECT_EQ(manifest.default_set->members.size(), module.defaults);
    for (const auto& member : manifest.default_set->members) {
      // ASSERT guards the find() two lines below, which would otherwise dereference end() for a
      // member the manifest lacks.
      ASSERT_TRUE(manifest.permissions.contains(member)) << member;
      EXPECT_TRUE(member.starts_with("allow-"));
      // A default set admits nothing: no capability grants it.
      const auto& command = manifest.permissions.find(member)->second.allowed_commands.front();
      EXPECT_THAT(authority.admit(command, {"main", "main", true}),
                  FailedWith("Command " + command + " not allowed by ACL"));
    }
  }
}

// The cases show '*' matches any run, including an empty one, and '?' matches exactly one
// character. Matching covers the whole label and is case-sensitive. So "m?in" misses "min", "*"
// matches "", and "main" misses "main2".
TEST(LabelPattern, WildcardsMatchWholeLabels) {
  struct Case {
    std::string_view pattern;
    std::string_view label;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},   {"main", "Main", false}, {"main", "main2", false},
      {"main", "", false},      {"*", "", true},         {"*", "anything", true},
      {"ma*", "main", true},    {"m?in", "main", true},  {"m?in", "min", false},
      {"*n", "main", true},     {"*x*", "main", false},  {"a*b*c", "aXbYbc", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LabelPattern(std::string(c.pattern)).matches(c.label), c.matches)
        << c.pattern << " ~ " << c.label;
  }
}

}  // namespace
}  // namespace tarnwhistle::shell
