// The generated URL corpus of the differential test.
#include <random>

#include "url_corpus.h"

namespace tarnwhistle::url::testing {
namespace {

const std::vector<std::string> kSchemes = {"https:", "HTTPS:", "hTtP:",    "http:", "wss:", "ws:",
                                           "ftp:",   "foo:",   "a+b-c.d:", "1x:",   "x",    ""};
const std::vector<std::string> kSlashes = {"//", "/", "", "\\\\", "/\\", "///", "\\"};
const std::vector<std::string> kUserinfo = {"",
                                            "user@",
                                            "u:p@",
                                            "@",
                                            ":@",
                                            "a@b@",
                                            "u:@",
                                            ":p@",
                                            "us er:pa ss@",
                                            "\xc3\xa9:\xc3\xa8@",
                                            "a:b:c@",
                                            "u%40:x@",
                                            "[u]:|@"};
const std::vector<std::string> kHosts = {"dist.tarnwhistle.test",
                                         "example.com",
                                         "EXAMPLE.com",
                                         "Example.COM.",
                                         "a..b",
                                         ".",
                                         "..",
                                         "",
                                         "a b",
                                         "a<b",
                                         "a%20b",
                                         "ex%41mple.com",
                                         "%zz",
                                         "%",
                                         "a_b",
                                         "-a-",
                                         "ab--cd",
                                         "xn--nxasmq6b.com",
                                         "xn--bcher-kva.example",
                                         "XN--BCHER-KVA.example",
                                         "xn--",
                                         "xn--a",
                                         "xn--ls8h.la",
                                         "xn--abc.xn--",
                                         "b\xc3\xbc"
                                         "cher.example",
                                         "B\xc3\x9c"
                                         "CHER.example",
                                         "fa\xc3\x9f.de",
                                         "\xef\xbd\x85\xef\xbd\x98.com",
                                         "\xe2\x80\x8d",
                                         "a\xe2\x80\x8d"
                                         "b.com",
                                         "\xc2\xad",
                                         "%C2%AD",
                                         "\xf0\x9f\x98\x80.example",
                                         "\xd7\x90.com",
                                         "a.\xd7\x90",
                                         "%ff",
                                         "%e2%98%83.com",
                                         "127.0.0.1",
                                         "0x7f.1",
                                         "1.2.3",
                                         "999.1.1.1",
                                         "1.2.3.4.5",
                                         "0",
                                         "0x",
                                         "4294967295",
                                         "4294967296",
                                         "0xffffffff",
                                         "00000000000001.2",
                                         "09.1",
                                         "1.2.3.",
                                         "1.2.3..",
                                         "example.123",
                                         "example.0x1f",
                                         "ex.0x",
                                         "123.example",
                                         "[::1]",
                                         "[1:0:0:0:0:0:0:1]",
                                         "[::ffff:1.2.3.4]",
                                         "[1::2:0:0:3]",
                                         "[0:0:1:0:0:0:0:0]",
                                         "[::]",
                                         "[1:2:3:4:5:6:7:8:9]",
                                         "[1::2::3]",
                                         "[::1",
                                         "[g::]",
                                         "[1:2:3:4:5:6:1.2.3.4]",
                                         "[::01.2.3.4]",
                                         "[::1.2.3]",
                                         "[fe80::1%25eth0]",
                                         "a:b",
                                         "a#b",
                                         "a^b",
                                         "a|b",
                                         "a\x7f"
                                         "b",
                                         "a\tb",
                                         "loc%09alhost",
                                         "LOCALHOST",
                                         "a.b.c.d.e.f"};
const std::vector<std::string> kPorts = {"",       ":",   ":443",  ":0443",
                                         ":80",    ":21", ":8443", ":65535",
                                         ":65536", ":8a", ":-1",   ":00000000000080"};
const std::vector<std::string> kPaths = {"",
                                         "/",
                                         "/client.zip",
                                         "/files/client.zip",
                                         "/a/./b",
                                         "/a/../b",
                                         "/..",
                                         "/../../x",
                                         "/.",
                                         "/%2e/",
                                         "/.%2E/",
                                         "/%2E%2e/x",
                                         "/a/..",
                                         "/a/.",
                                         "/a b",
                                         "/a%20b",
                                         "/\xc3\xa4",
                                         "/a\\b",
                                         "//x",
                                         "/a//b",
                                         "/{}`^|\"<>",
                                         "/a\tb",
                                         "/a\nb",
                                         "/\x01",
                                         "/%",
                                         "/%zz",
                                         "/~!$&'()*+,;=:@",
                                         "/a/%2e%2e",
                                         "/a/..%2f"};
const std::vector<std::string> kQueries = {"",          "?",  "?a=b", "?a b'\"<>`{}",
                                           "?\xc3\xa9", "??", "?#"};
const std::vector<std::string> kFragments = {"", "#", "#a", "#a b<>`\"{}", "#\xc3\xa9", "##", "#?"};
const std::vector<std::string> kSteering = {
    "a", "A", "1",  ":", "/", "\\", "@", "?", "#", "[", "]", "%",        ".",           "-",
    "_", " ", "\t", "~", "^", "|",  "2", "e", "f", "x", "n", "\xc3\xa9", "\xe2\x80\x8d"};

// Pieces of international host names: mappings, joiners, right-to-left letters, combining marks,
// full-width and ideographic dots, punycode prefixes and digits.
const std::vector<std::string> kHostPieces = {"a",
                                              "Z",
                                              "0",
                                              "9",
                                              "-",
                                              ".",
                                              "xn--",
                                              "XN--",
                                              "\xe3\x80\x82",
                                              "\xef\xbc\x8e",
                                              "\xc3\x9f",
                                              "\xc3\xa9",
                                              "\xc3\x89",
                                              "\xe2\x80\x8c",
                                              "\xe2\x80\x8d",
                                              "\xcc\x81",
                                              "\xd7\x90",
                                              "\xd8\xa7",
                                              "\xd9\xa1",
                                              "1",
                                              "\xef\xbc\xa1",
                                              "\xe2\x91\xa0",
                                              "\xf0\x9f\x92\xa9",
                                              "\xe2\x84\xaa",
                                              "\xc7\x85",
                                              "\xe1\xba\x9e",
                                              "bcher-kva",
                                              "mnchen-3ya",
                                              "%41",
                                              "%2e",
                                              "%C3%A9",
                                              "_",
                                              "\xc2\xad",
                                              "\xef\xbf\xbd",
                                              "\xe0\xa5\x8d",
                                              "\xdb\xb1",
                                              "\xce\xa3",
                                              "\xcf\x82"};

template <class Random>
const std::string& pick(const std::vector<std::string>& from, Random& random) {
  return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
}

}  // namespace

std::vector<std::string> url_corpus(std::size_t random_count) {
  std::vector<std::string> corpus;
  // Every host and path under the one scheme that matters most.
  for (const std::string& host : kHosts) {
    for (const std::string& path : kPaths) {
      corpus.push_back("https://" + host + path);
    }
    for (const std::string& port : kPorts) {
      corpus.push_back("https://" + host + port + "/x");
    }
    corpus.push_back("foo://" + host + "/x");
  }
  std::mt19937_64 random(20240601);
  for (std::size_t i = 0; i < random_count; ++i) {
    if (i % 4 == 2) {
      std::string host;
      const std::size_t length = std::uniform_int_distribution<std::size_t>(1, 8)(random);
      for (std::size_t k = 0; k < length; ++k) {
        host += pick(kHostPieces, random);
      }
      corpus.push_back("https://" + host + "/x");
      continue;
    }
    if (i % 4 == 3) {
      // Short random strings over the bytes that change the parser's state.
      std::string text = pick(kSchemes, random);
      const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 16)(random);
      for (std::size_t k = 0; k < length; ++k) {
        text += pick(kSteering, random);
      }
      corpus.push_back(text);
      continue;
    }
    corpus.push_back(pick(kSchemes, random) + pick(kSlashes, random) + pick(kUserinfo, random) +
                     pick(kHosts, random) + pick(kPorts, random) + pick(kPaths, random) +
                     pick(kQueries, random) + pick(kFragments, random));
  }
  for (const char* text : {"",
                           " ",
                           " https://a/ ",
                           "\x01https://a/\x1f",
                           "https://a/ b ",
                           "mailto:x@y",
                           "a:b  ?x",
                           "a: b#c",
                           "foo:/.//x",
                           "foo:/..//x",
                           "foo:",
                           "foo:/",
                           "foo://",
                           "foo://@",
                           "file:///etc/passwd",
                           "localhost:8080",
                           "dist.tarnwhistle.test",
                           "https:example.com",
                           "https:\\\\a\\b",
                           "https://@",
                           "https://a@",
                           "https://:@a"}) {
    corpus.emplace_back(text);
  }
  return corpus;
}

}  // namespace tarnwhistle::url::testing
