// Fixed cases of the URL parser, so its behaviour is pinned without Node at hand.
#include <string>

#include <gtest/gtest.h>

#include "url/url.h"

namespace tarnwhistle::url {
namespace {

TEST(UrlParse, SerialisesToTheCanonicalForm) {
  struct Case {
    const char* input;
    const char* href;
    const char* origin;
  };
  const Case cases[] = {
      {"https://dist.tarnwhistle.test/files/client.zip",
       "https://dist.tarnwhistle.test/files/client.zip", "https://dist.tarnwhistle.test"},
      {"  HTTPS://Example.COM:443/a/./b/../c?q r#f g\t", "https://example.com/a/c?q%20r#f%20g",
       "https://example.com"},
      {"https://example.com:8443", "https://example.com:8443/", "https://example.com:8443"},
      {"https:\\\\u:p@a\\b", "https://u:p@a/b", "https://a"},
      {"https://0x7f.1/", "https://127.0.0.1/", "https://127.0.0.1"},
      {"https://[0:0:0:0:0:ffff:102:304]/", "https://[::ffff:102:304]/",
       "https://[::ffff:102:304]"},
      {"https://b\xc3\xbc"
       "cher.example/%2e%2E/x",
       "https://xn--bcher-kva.example/x", "https://xn--bcher-kva.example"},
      {"https://a/\xc3\xa4?\xc3\xa4'#\xc3\xa4", "https://a/%C3%A4?%C3%A4%27#%C3%A4", "https://a"},
      {"mailto:Someone@Example.com", "mailto:Someone@Example.com", "null"},
      {"foo://Host/a/../b", "foo://Host/b", "null"},
      {"foo:/.//x", "foo:/.//x", "null"},
  };
  for (const Case& c : cases) {
    const std::optional<Url> url = parse(c.input);
    ASSERT_TRUE(url.has_value()) << c.input;
    EXPECT_EQ(url->serialize(), c.href) << c.input;
    EXPECT_EQ(url->origin(), c.origin) << c.input;
  }
}

TEST(UrlParse, KeepsUserInformationAndPortApart) {
  const std::optional<Url> url = parse("https://us%65r:pa:ss@example.com:8443/x");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->username, "us%65r");
  EXPECT_EQ(url->password, "pa%3Ass");
  EXPECT_EQ(url->host, "example.com");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->pathname(), "/x");
}

TEST(UrlParse, RefusesWhatTheStandardRefuses) {
  for (const char* input :
       {"", "dist.tarnwhistle.test", "/relative", "https://", "https://a:b/", "https://a:65536/",
        "https://@a:x", "https://a b/", "https://%zz/", "https://ex.123/", "https://1.2.3.256/",
        "https://[::1/", "https://[1::2::3]/", "https://xn--a/", "https://\xc2\xad/",
        "https://a<b/", "file:///etc/passwd", "https://a/\xff"}) {
    EXPECT_EQ(parse(input), std::nullopt) << input;
  }
}

}  // namespace
}  // namespace tarnwhistle::url
