// The application context built from the compiled-in constants.
#include "main/shell_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/result_matchers.h"

namespace tarnwhistle::shell {
namespace {

using testing::Succeeded;

TEST(BuildShellConfig, HoldsTheIdentityWindowPolicyAndPackage) {
  const WebAssets assets = main::embedded_web_assets();
  const ShellConfig config = main::build_shell_config(assets);
  EXPECT_EQ(config.product_name, "Tarnwhistle Launcher");
  EXPECT_EQ(config.version_text, "2.1.0");
  EXPECT_EQ(config.app_identifier, "com.tarnwhistle.launcher.prototype");
  EXPECT_EQ(config.app_identifier.size(), 34u);

  // ASSERT guards front() on the next line against an empty window list.
  ASSERT_EQ(config.window_settings.size(), 1u);
  const WindowSettings& window = config.window_settings.front();
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.url, "index.html");
  EXPECT_EQ(window.title, "Tarnwhistle Launcher");
  EXPECT_EQ(window.width, 1280.0);
  EXPECT_EQ(window.height, 800.0);
  EXPECT_EQ(window.min_width, 960.0);
  EXPECT_EQ(window.min_height, 650.0);
  EXPECT_TRUE(window.resizable);
  EXPECT_TRUE(window.maximizable);
  EXPECT_FALSE(window.center);
  EXPECT_TRUE(window.visible);
  EXPECT_TRUE(window.decorations);

  // The window, policy and package fields are compared with constants rather than read from a file
  // at run time. The policy must equal security_policy() exactly.
  EXPECT_EQ(config.security_policy, security_policy());
  EXPECT_THAT(config.capabilities, ::testing::ElementsAre("snapshot-local"));
  EXPECT_TRUE(config.global_bridge);
  EXPECT_EQ(config.frontend_dist, "../ui");
  EXPECT_THAT(config.bundle_icons, ::testing::ElementsAre("icons/icon.png", "icons/icon.ico"));
  EXPECT_FALSE(config.default_window_icon.has_value());

  EXPECT_EQ(config.package_info.name, "Tarnwhistle Launcher");
  // SemanticVersion compares major, minor, patch, pre-release and build. Here the last two are
  // empty, as parse_semantic_version gives for "2.1.0".
  EXPECT_EQ(config.package_info.version, (SemanticVersion{2, 1, 0, "", ""}));
  EXPECT_EQ(config.package_info.authors, "");
  EXPECT_EQ(config.package_info.description,
            "Tarnwhistle launcher — prototype local non provisionné");
  EXPECT_EQ(config.package_info.package_name, "tarnwhistle-launcher");

  ASSERT_EQ(config.global_scripts.size(), 1u);
  EXPECT_EQ(config.global_scripts.front(), bridge_script());
  EXPECT_EQ(config.command_authority.allowed().size(), 8u);

  // The record is the caller's: same tables, no copy of the bytes.
  ASSERT_EQ(config.web_assets.files().size(), assets.files().size());
  // Equal data pointers show config.web_assets refers to the same file table as assets rather than
  // a copy of it.
  EXPECT_EQ(config.web_assets.files().data(), assets.files().data());
}

// The refused forms are: a missing or empty part, a leading zero such as "02", an empty
// pre-release or build after '-' or '+', a non-digit, a leading sign, a fourth number, and a part
// too large for a 64-bit integer. "0.0.0" passes because a lone zero is not a leading zero.
TEST(SemanticVersion, ParsesTheThreeNumbersAndRefusesOtherForms) {
  EXPECT_EQ(parse_semantic_version("2.1.0"), (SemanticVersion{2, 1, 0, "", ""}));
  EXPECT_EQ(parse_semantic_version("1.0.0-rc.1+b7"), (SemanticVersion{1, 0, 0, "rc.1", "b7"}));
  for (const std::string_view bad : {"", "2", "2.1", "2.1.", "2..0", "02.1.0", "2.1.0-", "2.1.0+",
                                     "2.1.x", "-2.1.0", "2.1.0.4", "99999999999999999999.0.0"}) {
    EXPECT_FALSE(parse_semantic_version(bad).has_value()) << bad;
  }
  EXPECT_THAT(parse_semantic_version("0.0.0"), Succeeded());
}

}  // namespace
}  // namespace tarnwhistle::shell
