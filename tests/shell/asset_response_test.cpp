// Answering the window's requests: the path algorithm, the fallbacks, types and headers.
#include "shell/asset_response.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "shell/content_security_policy.h"
#include "shell/page_files.h"
#include "shell/shell_config.h"
#include "support/temp_dir.h"

namespace tarnwhistle::shell {
namespace {

// The origin handed to request_path and serve; every answer must echo it in
// Access-Control-Allow-Origin.
constexpr std::string_view kO = "tarnwhistle://localhost";

// The key begins with "/", which is cut so "/app.js" joins as kPageDir/"app.js"; appending an
// absolute path would replace kPageDir instead.
std::string source_of(std::string_view key) {
  return testing::read_file(testing::kPageDir / std::string(key.substr(1)));
}

// Gives the first header with exactly this name, or "<absent>" so a test can expect a header to be
// missing.
std::string header(const AssetResponse& r, std::string_view name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return "<absent>";
}

TEST(RequestPath, CutsStripsDecodesAndDefaults) {
  struct Case {
    std::string_view address;
    std::string_view path;
  };
  // The origin prefix is matched with case, and any other address gives index.html; the path is
  // cut at the first "?" or "#", so "app.js?a#b/c" gives "app.js"; it is percent-decoded after the
  // leading "/" goes, which is why "%2Fapp.js" keeps its slash.
  const Case cases[] = {
      {"tarnwhistle://localhost", "index.html"},     // the origin alone
      {"tarnwhistle://localhost/", "index.html"},
      {"", "index.html"},
      {"tarnwhistle://localhost/index.html", "index.html"},
      {"tarnwhistle://localhost/app.js?v=1", "app.js"},
      {"tarnwhistle://localhost/app.js#top", "app.js"},
      {"tarnwhistle://localhost/app.js?a#b/c", "app.js"},
      {"tarnwhistle://localhost/?only=query", "index.html"},
      {"tarnwhistle://localhost/styles.css/", "styles.css"},  // one trailing "/" only
      {"tarnwhistle://localhost/styles.css//", "styles.css/"},
      {"tarnwhistle://localhost//", ""},  // "/" left after the trailing cut: empty, not the page
      {"tarnwhistle://localhost/assets%2Fnews-course.svg", "assets/news-course.svg"},
      {"tarnwhistle://localhost/%2Fapp.js", "/app.js"},  // only one leading "/" goes
      {"tarnwhistle://localhost/caf%C3%A9", "caf\xC3\xA9"},
      {"tarnwhistle://localhost/bad%FFbyte", "bad\xEF\xBF\xBD" "byte"},
      {"tarnwhistle://localhost/%E2%82", "\xEF\xBF\xBD"},
      {"tarnwhistle://localhost/APP.JS", "APP.JS"},
      {"https://example.com/app.js", "index.html"},   // not our origin
      {"TARNWHISTLE://LOCALHOST/app.js", "index.html"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(request_path(kO, c.address), c.path) << c.address;
  }
}

TEST(ContentTypeOf, SvgFirstThenHtmlSignatureThenExtension) {
  struct Case {
    std::string_view path;
    std::string_view body;
    std::string_view type;
  };
  // A .svg path is image/svg+xml even with an HTML body; otherwise an html or doctype tag after
  // leading whitespace, in any case, marks HTML, but "<htmlx>" does not; then the extension
  // decides, and an unknown one is application/octet-stream.
  const Case cases[] = {
      {"a.svg", "<!DOCTYPE html>", "image/svg+xml"},
      {"a.js", "  \n<!doctype HTML>", "text/html"},
      {"x", "<html lang=fr>", "text/html"},
      {"x", "<htmlx>", "application/octet-stream"},
      {"a.css", "body{}", "text/css"},
      {"a.js", "export {}", "text/javascript"},
      {"a.html", "plain words", "text/html"},
      {"a.txt", "plain words", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(content_type_of(c.path, c.body), c.type) << c.path << " " << c.body;
  }
}

TEST(Serve, EveryAddressOfTheOriginIsAnsweredFromTheRecord) {
  const WebAssets assets = embedded_web_assets();
  const std::string policy = security_policy();
  // serve gets only the base policy, so it must add the record's script hashes the same way to
  // match page_policy.
  const std::string page_policy = content_security_policy(policy, assets.script_hashes());
  struct Case {
    std::string_view address;
    std::string_view key;
    std::string_view type;
  };
  // Missing paths fall back to path plus ".html", then to index.html; missing.svg gets the index
  // body but keeps the svg type taken from the requested path.
  const Case cases[] = {
      {"tarnwhistle://localhost", "/index.html", "text/html"},
      {"tarnwhistle://localhost/", "/index.html", "text/html"},
      {"tarnwhistle://localhost/index.html", "/index.html", "text/html"},
      {"tarnwhistle://localhost/index", "/index.html", "text/html"},  // ".html" fallback
      {"tarnwhistle://localhost/tests", "/tests.html", "text/html"},
      {"tarnwhistle://localhost/app.js", "/app.js", "text/javascript"},
      {"tarnwhistle://localhost/app.js?x=1", "/app.js", "text/javascript"},
      {"tarnwhistle://localhost/app.js#frag", "/app.js", "text/javascript"},
      {"tarnwhistle://localhost/styles.css/", "/styles.css", "text/css"},
      {"tarnwhistle://localhost/update-tests.js", "/update-tests.js", "text/javascript"},
      {"tarnwhistle://localhost/assets/news-course.svg", "/assets/news-course.svg", "image/svg+xml"},
      {"tarnwhistle://localhost/assets%2Fnews-community.svg", "/assets/news-community.svg",
       "image/svg+xml"},
      {"tarnwhistle://localhost/APP.JS", "/index.html", "text/html"},  // letter case counts
      {"tarnwhistle://localhost/nowhere", "/index.html", "text/html"},
      {"tarnwhistle://localhost/missing.png", "/index.html", "text/html"},
      {"tarnwhistle://localhost/missing.svg", "/index.html", "image/svg+xml"},
      {"tarnwhistle://localhost/assets", "/index.html", "text/html"},
      {"tarnwhistle://localhost//", "/index.html", "text/html"},
      {"https://elsewhere.example/app.js", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    const AssetResponse r = serve(assets, kO, policy, c.address);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.served_key, c.key);
    EXPECT_EQ(r.content_type, c.type);
    // The embedded record must hold exactly the bytes of the page sources on disk.
    EXPECT_EQ(r.body, source_of(c.key));
    EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), kO);
    // Only an HTML answer carries the policy, and it is the page's policy.
    EXPECT_EQ(header(r, "Content-Security-Policy"),
              c.key.ends_with(".html") ? page_policy : "<absent>");
  }
}

// A record without a usable page: the fallbacks run out.
TEST(Serve, NotFoundOnlyWhenTheIndexItselfCannotBeHad) {
  constexpr char kDamaged[] = "\x1b\x01\x02";
  const AssetFile files[] = {{"/index.html", std::string_view(kDamaged, 3)}};
  const WebAssets assets(files, {}, {});
  // The address decodes to "a/b" after the trailing "/" is cut; with the index unusable there is
  // nothing left to fall back to, so the answer is a 500 naming that path, with no served key and
  // no policy.
  const AssetResponse r = serve(assets, kO, "default-src 'self'", "tarnwhistle://localhost/a%2Fb/");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.content_type, "text/plain");
  EXPECT_EQ(r.body, "asset not found: a/b");
  EXPECT_EQ(r.served_key, "");
  EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), kO);
  EXPECT_EQ(header(r, "Content-Security-Policy"), "<absent>");
}

TEST(ToValidUtf8, ReplacesEachIllFormedRunOnce) {
  EXPECT_EQ(to_valid_utf8("ok \xC3\xA9"), "ok \xC3\xA9");
  EXPECT_EQ(to_valid_utf8("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(to_valid_utf8("a\xE2\x82z"), "a\xEF\xBF\xBDz");
  // E2 82 is a cut-off start of a valid sequence and gives one replacement; after ED the byte A0
  // cannot follow, so ED, A0 and 80 each give one.
  EXPECT_EQ(to_valid_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
}

}  // namespace
}  // namespace tarnwhistle::shell
