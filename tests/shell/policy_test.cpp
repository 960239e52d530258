// The configured security policy and the header built from it with the page's hashes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/content_security_policy.h"
#include "shell/shell_config.h"

namespace tarnwhistle::shell {
namespace {

constexpr std::string_view kPolicy =
    "default-src 'self'; connect-src ipc://localhost http://ipc.localhost; "
    "img-src 'self' data:; frame-src 'self' about:; style-src 'self' 'unsafe-inline'; "
    "script-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'";

TEST(SecurityPolicy, IsTheNineDirectivesExactly) { EXPECT_EQ(security_policy(), kPolicy); }

TEST(SecurityPolicy, ThePageHeaderAddsTheSixHashesToScriptSrcOnly) {
  const WebAssets assets = embedded_web_assets();
  ASSERT_EQ(assets.script_hashes().size(), 6u);
  std::string hashes;
  for (const auto& hash : assets.script_hashes()) hashes += " " + std::string(hash.source);
  const std::string expected =
      "default-src 'self'; connect-src ipc://localhost http://ipc.localhost; "
      "img-src 'self' data:; frame-src 'self' about:; style-src 'self' 'unsafe-inline'; "
      "script-src 'self'" + hashes +
      "; object-src 'none'; base-uri 'none'; form-action 'none'";
  const std::string header = content_security_policy(kPolicy, assets.policy_hashes("/index.html"));
  EXPECT_EQ(header, expected);
  EXPECT_EQ(header.find("'nonce-"), std::string::npos);
}

TEST(ContentSecurityPolicy, AddsSelfAndHashesByKind) {
  const PolicyHash script{HashKind::kScript, "'sha256-S'"};
  const PolicyHash style{HashKind::kStyle, "'sha256-T'"};
  struct Case {
    std::string_view configured;
    std::vector<PolicyHash> hashes;
    std::string_view header;
  };
  const Case cases[] = {
      // No hashes: the configured text, normalised to single spaces and "; ".
      {"default-src  'self' ;script-src 'self'", {}, "default-src 'self'; script-src 'self'"},
      // A missing directive is created with 'self' first.
      {"default-src 'self'", {script}, "default-src 'self'; script-src 'self' 'sha256-S'"},
      // 'self' is added when absent, kept once when present.
      {"script-src 'none'", {script}, "script-src 'none' 'self' 'sha256-S'"},
      {"script-src 'self' a", {script, script}, "script-src 'self' a 'sha256-S' 'sha256-S'"},
      // Style hashes go to style-src; script-src stays as configured.
      {"script-src x; style-src y", {style}, "script-src x; style-src y 'self' 'sha256-T'"},
      {"", {script, style}, "script-src 'self' 'sha256-S'; style-src 'self' 'sha256-T'"},
      {";;", {}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(content_security_policy(c.configured, c.hashes), c.header) << c.configured;
  }
}

}  // namespace
}  // namespace tarnwhistle::shell
