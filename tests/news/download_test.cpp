// News downloads: the URL rule, and fetch_https against the real TLS test server (status,
// encoding, type, lengths, cuts) and against a scripted client where time must move during a
// read (the refresh deadline) or a header cannot be left out by the server.
#include "news/download.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "support/manual_clock.h"
#include "support/random_bytes.h"
#include "support/result_matchers.h"
#include "support/tls_server.h"

namespace tarnwhistle::news {
namespace {

using tarnwhistle::testing::FailedStartingWith;
using tarnwhistle::testing::FailedWith;
using tarnwhistle::testing::Framing;
using tarnwhistle::testing::ManualClock;
using tarnwhistle::testing::random_bytes;
using tarnwhistle::testing::Reply;
using tarnwhistle::testing::Succeeded;
using tarnwhistle::testing::TlsTestServer;

const std::string kOrigin = "https://dist.tarnwhistle.test";

// Each URL gets the refusal of the earliest rule it breaks, so "not a url\\" reports the backslash
// rule, not "invalid". The backslash and length rule runs before parsing, and the origin and
// credentials rule runs after it.
TEST(NewsCheckUrl, FirstFailingRuleDecides) {
  const std::vector<std::string> origins = {"https://cdn.tarnwhistle.test:8443", kOrigin};
  struct Case {
    std::string url;
    const char* refusal;  // nullptr: passes
  };
  // kOrigin has 29 characters, so long_path has 2049 - 29 - 1 = 2019. Origin, slash and long_path
  // make a 2049-character URL, which is refused; dropping one 'a' gives 2048, which passes.
  const std::string long_path(2049 - kOrigin.size() - 1, 'a');
  // The origin must match a listed entry character for character: an uppercase host, an explicit
  // :443, http or a missing port are all refused. Fragments, even an empty '#', user info, dot
  // segments, raw non-ASCII and a bare origin without a path are also refused, while
  // percent-encoded bytes and queries pass.
  const std::vector<Case> cases = {
      {kOrigin + "/news/x/news.json", nullptr},
      {kOrigin + "/img/a.png?v=2", nullptr},
      {kOrigin + "/img/%C3%A9.png", nullptr},
      {"https://cdn.tarnwhistle.test:8443/a.webp", nullptr},
      {kOrigin + "/" + long_path.substr(1), nullptr},
      {kOrigin + "/" + long_path, "News URL quota or backslash refused"},
      {kOrigin + "/img\\a.png", "News URL quota or backslash refused"},
      {"not a url\\", "News URL quota or backslash refused"},
      {"/img/a.png", "News URL invalid"},
      {"https://exa mple.test/a.png", "News URL invalid"},
      {"", "News URL invalid"},
      {kOrigin + "/img/a.png#top", "News URL origin or credentials refused"},
      {kOrigin + "/img/a.png#", "News URL origin or credentials refused"},
      {"https://user@dist.tarnwhistle.test/a.png", "News URL origin or credentials refused"},
      {"https://user:pw@dist.tarnwhistle.test/a.png", "News URL origin or credentials refused"},
      {"https://DIST.tarnwhistle.test/a.png", "News URL origin or credentials refused"},
      {"https://dist.tarnwhistle.test:443/a.png", "News URL origin or credentials refused"},
      {"http://dist.tarnwhistle.test/a.png", "News URL origin or credentials refused"},
      {"https://other.tarnwhistle.test/a.png", "News URL origin or credentials refused"},
      {"https://cdn.tarnwhistle.test/a.png", "News URL origin or credentials refused"},
      {kOrigin + "/a/../img.png", "News URL origin or credentials refused"},
      {kOrigin + "/img/é.png", "News URL origin or credentials refused"},
      {kOrigin, "News URL origin or credentials refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    if (c.refusal == nullptr) {
      EXPECT_THAT(check_url(c.url, origins), Succeeded());
    } else {
      EXPECT_THAT(check_url(c.url, origins), FailedWith(c.refusal));
    }
  }
}

// Runs fetch_https against the local TLS test server, trusting it through its CA file and routing
// connections with connect_to. Fetches only pass the URL rule because kOrigin is the one allowed
// origin.
class FetchHttpsTest : public ::testing::Test {
 protected:
  FetchHttpsTest() {
    http::ClientOptions options;
    options.ca_file = server_.ca_file().string();
    options.connect_to = server_.connect_to();
    runtime_.client = cant_fail(make_news_client(options));
    runtime_.origins = {kOrigin};
    runtime_.clock = &clock_;
  }

  // The deadline start is the current manual-clock time, and nothing here advances the clock, so
  // the refresh deadline never interferes with these tests.
  Result<Download> fetch(const std::string& path, std::uint64_t limit) {
    return fetch_https(runtime_, server_.url(path), limit, clock_.now());
  }

  // Content-Type is added by default because an answer without one is refused as "News HTTP MIME
  // missing".
  static Reply typed(std::string body, std::string type = "image/png") {
    Reply reply = Reply::ok(std::move(body));
    reply.headers.emplace_back("Content-Type", std::move(type));
    return reply;
  }

  // Members are destroyed in reverse order, so runtime_, which points at clock_, goes before
  // clock_ and server_.
  TlsTestServer server_;
  ManualClock clock_;
  Runtime runtime_;
};

// The MIME essence is the Content-Type lowercased, with whitespace and any ';' parameters removed.
// An empty Content-Type value yields an empty essence, not a refusal. Each type is tried with a
// different framing, and the limit equals the body size.
TEST_F(FetchHttpsTest, ReturnsTheBodyAndTheMimeEssence) {
  const std::string body = random_bytes(200'000);
  struct Case {
    std::string type;
    Framing framing;
    std::string essence;
  };
  const std::vector<Case> cases = {
      {"image/png", Framing::kLength, "image/png"},
      {"Application/JSON; charset=utf-8", Framing::kChunked, "application/json"},
      {"\tIMAGE/WebP ;q=1", Framing::kClose, "image/webp"},
      {"", Framing::kLength, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    Reply reply = typed(body, c.type);
    reply.framing = c.framing;
    server_.set("/img", reply);
    const Result<Download> download = fetch("/img", body.size());
    ASSERT_THAT(download, Succeeded());
    // EXPECT_TRUE keeps a mismatch from printing both 200'000-byte bodies.
    EXPECT_TRUE(download->body == body);
    EXPECT_EQ(download->mime, c.essence);
  }
  // The request is a plain GET with no header of the launcher's own.
  const auto requests = server_.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().method, "GET");
  for (const auto& [name, value] : requests.back().headers) {
    EXPECT_NE(name, "Accept-Encoding");
    EXPECT_NE(name, "accept-encoding");
    if (name == "Accept" || name == "accept") {
      EXPECT_EQ(value, "*/*");
    }
  }
}

TEST_F(FetchHttpsTest, RefusesAnswersThatBreakTheRules) {
  struct Case {
    const char* what;
    Reply reply;
    std::uint64_t limit;
    // When the text ends with ": ", only a prefix is compared, because transport detail follows
    // it.
    std::string refusal;  // a prefix when it ends with ": "
  };
  const auto with_status = [](std::uint32_t status) {
    Reply reply = typed("x");
    reply.status = status;
    return reply;
  };
  const auto with_header = [](std::string name, std::string value) {
    Reply reply = typed("body");
    reply.headers.emplace_back(std::move(name), std::move(value));
    return reply;
  };
  const auto framed = [](std::string body, Framing framing) {
    Reply reply = typed(std::move(body));
    reply.framing = framing;
    return reply;
  };
  // The server stops after 70'000 of the 100'000 bytes, so the read fails and the failure is
  // reported with the read-refused prefix.
  Reply cut = typed(std::string(100'000, 'c'));
  cut.cut_after = 70'000;
  Reply empty_chunked = framed("", Framing::kChunked);
  // Redirects, 204 and 206 are refused by status. "Identity" fails where "identity" passes, so the
  // encoding comparison is case-sensitive. An announced length of 11 over a limit of 10 is refused
  // as a length quota. An announced length of zero is refused under that same message although it
  // is below the limit.
  const std::vector<Case> cases = {
      {"301", Reply::redirect(301, kOrigin + "/elsewhere"), 10, "News HTTP status refused"},
      {"302", Reply::redirect(302, kOrigin + "/elsewhere"), 10, "News HTTP status refused"},
      {"204", with_status(204), 10, "News HTTP status refused"},
      {"206", with_status(206), 10, "News HTTP status refused"},
      {"404", with_status(404), 10, "News HTTP status refused"},
      {"gzip", with_header("Content-Encoding", "gzip"), 10, "News HTTP content encoding refused"},
      {"Identity", with_header("Content-Encoding", "Identity"), 10,
       "News HTTP content encoding refused"},
      {"mime above 0x7e", typed("x", "image/p\xc3\xa9ng"), 10, "News HTTP MIME invalid"},
      {"mime control", typed("x", "image/p\x01ng"), 10, "News HTTP MIME invalid"},
      {"one byte over", typed("12345678901"), 10, "News HTTP length quota refused"},
      {"announced zero",
       [] {
         Reply r = typed("abc");
         r.announced_length = 0;
         return r;
       }(),
       10, "News HTTP length quota refused"},
      {"stream over", framed(std::string(300'000, 's'), Framing::kChunked), 299'999,
       "News HTTP stream quota refused"},
      {"stream over by one", framed("12345678901", Framing::kClose), 10,
       "News HTTP stream quota refused"},
      {"empty", empty_chunked, 10, "News HTTP download incomplete"},
      {"cut short", cut, 200'000, "News HTTPS read refused: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server_.set("/r", c.reply);
    const Result<Download> download = fetch("/r", c.limit);
    if (c.refusal.ends_with(": ")) {
      EXPECT_THAT(download, FailedStartingWith(c.refusal));
    } else {
      EXPECT_THAT(download, FailedWith(c.refusal));
    }
  }
  // "identity" passes, and a body exactly at the limit passes.
  server_.set("/ok", with_header("Content-Encoding", "identity"));
  EXPECT_THAT(fetch("/ok", 4), Succeeded());
}

// Bad URLs and a start older than the refresh deadline fail before any request is sent, which the
// request count at the end checks.
TEST_F(FetchHttpsTest, RefusedUrlsAndLateStartsNeverConnect) {
  server_.set("/img", typed("x"));
  // Requests from earlier steps are counted first, so only this test's connections are compared.
  const std::size_t before = server_.requests().size();
  const std::vector<std::string> refused = {kOrigin + "/img#f",
                                            "https://u@dist.tarnwhistle.test/img",
                                            kOrigin + "\\img",
                                            "https://DIST.tarnwhistle.test/img",
                                            "https://dist.tarnwhistle.test:443/img",
                                            "https://other.test/img"};
  for (const std::string& url : refused) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(fetch_https(runtime_, url, 10, clock_.now()).has_value());
  }
  const auto started = clock_.now();
  // Exactly 120 s after the start the fetch still goes ahead; one millisecond later it is refused.
  clock_.advance(std::chrono::seconds(120));
  EXPECT_THAT(fetch_https(runtime_, server_.url("/img"), 10, started), Succeeded());
  clock_.advance(std::chrono::milliseconds(1));
  EXPECT_THAT(fetch_https(runtime_, server_.url("/img"), 10, started),
              FailedWith("News refresh total deadline exceeded"));
  // Of all the calls above, only the fetch at exactly 120 s reached the server.
  EXPECT_EQ(server_.requests().size(), before + 1);
}

TEST_F(FetchHttpsTest, TransportFailuresAreWrapped) {
  // The host is added to the origins so that the URL rule passes and the failure comes from the
  // connection itself.
  runtime_.origins.push_back("https://unreachable.tarnwhistle.test");
  EXPECT_THAT(fetch_https(runtime_, "https://unreachable.tarnwhistle.test/a.png", 10, clock_.now()),
              FailedStartingWith("News HTTPS refused: "));
  // Certificates are always checked: without the test CA the server is not trusted.
  server_.set("/img", typed("x"));
  // These options keep connect_to but set no ca_file, so only the missing trust differs from the
  // fixture's client.
  http::ClientOptions untrusted;
  untrusted.connect_to = server_.connect_to();
  runtime_.client = cant_fail(make_news_client(untrusted));
  EXPECT_THAT(fetch("/img", 10), FailedStartingWith("News HTTPS refused: "));
}

// A client whose answers are scripted, each body read moving the clock on.
class ScriptedResponse final : public http::Response {
 public:
  ScriptedResponse(http::Head head, std::deque<Result<std::string>> reads, ManualClock& clock,
                   std::chrono::milliseconds per_read)
      : reads_(std::move(reads)), clock_(clock), per_read_(per_read) {
    head_ = std::move(head);
  }
  // The clock moves forward on every call, including the final one that returns 0 for end of body,
  // so that end-of-body read also uses time.
  Result<std::size_t> read(std::span<char> buffer) override {
    clock_.advance(per_read_);
    if (reads_.empty()) {
      return 0;
    }
    Result<std::string> next = std::move(reads_.front());
    reads_.pop_front();
    if (!next) {
      return std::unexpected(next.error());
    }
    // Each scripted chunk must fit the caller's buffer, since it is copied whole into it.
    EXPECT_LE(next->size(), buffer.size());
    std::copy(next->begin(), next->end(), buffer.begin());
    return next->size();
  }

 private:
  std::deque<Result<std::string>> reads_;
  ManualClock& clock_;
  std::chrono::milliseconds per_read_;
};

// Each get ignores the URL and headers and builds a new response from copies of the head and
// script, so repeated gets replay the same reads.
class ScriptedClient final : public http::Client {
 public:
  ScriptedClient(http::Head head, std::deque<Result<std::string>> reads, ManualClock& clock,
                 std::chrono::milliseconds per_read)
      : head_(std::move(head)), reads_(std::move(reads)), clock_(clock), per_read_(per_read) {}
  Result<std::unique_ptr<http::Response>> get(std::string_view,
                                              std::span<const http::Header>) override {
    return std::make_unique<ScriptedResponse>(head_, reads_, clock_, per_read_);
  }

 private:
  http::Head head_;
  std::deque<Result<std::string>> reads_;
  ManualClock& clock_;
  std::chrono::milliseconds per_read_;
};

// After 119 s the reads are traced: "a" then "b" at 1 s each reach 120 s and 121 s, and are
// refused after "b". "a" at 600 ms reaches 119.6 s, then the end read reaches 120.2 s and is
// refused. With 500 ms the end read lands on exactly 120 s, which passes.
TEST(FetchHttpsScripted, TheDeadlineIsCheckedAfterEveryRead) {
  ManualClock clock;
  Runtime runtime;
  runtime.origins = {kOrigin};
  runtime.clock = &clock;
  // The three Head fields are status, headers and announced length; std::nullopt means no length
  // is announced.
  const http::Head head{200, {{"content-type", "image/png"}}, std::nullopt};
  const auto run = [&](std::deque<Result<std::string>> reads, std::chrono::milliseconds per_read,
                       std::chrono::seconds already) {
    runtime.client = std::make_shared<ScriptedClient>(head, std::move(reads), clock, per_read);
    const auto started = clock.now();
    clock.advance(already);
    return fetch_https(runtime, kOrigin + "/a.png", 100, started);
  };
  // Starts at 119 s and reads for 2 s: refused after the read that crosses 120 s.
  EXPECT_THAT(run({std::string("a"), std::string("b")}, std::chrono::milliseconds(1000),
                  std::chrono::seconds(119)),
              FailedWith("News refresh total deadline exceeded"));
  // Also after the final read that reports the end.
  EXPECT_THAT(run({std::string("a")}, std::chrono::milliseconds(600), std::chrono::seconds(119)),
              FailedWith("News refresh total deadline exceeded"));
  EXPECT_THAT(run({std::string("a")}, std::chrono::milliseconds(500), std::chrono::seconds(119)),
              Succeeded());
  // A read error is reported as such, before the deadline.
  EXPECT_THAT(run({std::string("a"), fail("connection reset")}, std::chrono::milliseconds(1000),
                  std::chrono::seconds(119)),
              FailedWith("News HTTPS read refused: connection reset"));
}

// Header names arrive in lower case here. Only the first content-encoding or content-type counts,
// so a later gzip or a later invalid type is ignored. The body must then match an announced
// length: 2 of 3 bytes is incomplete, 3 of 3 passes.
TEST(FetchHttpsScripted, HeadRules) {
  ManualClock clock;
  Runtime runtime;
  runtime.origins = {kOrigin};
  runtime.clock = &clock;
  struct Case {
    const char* what;
    http::Head head;
    std::deque<Result<std::string>> reads;
    const char* refusal;  // nullptr: passes
  };
  const std::vector<Case> cases = {
      {"no type", {200, {}, std::nullopt}, {std::string("a")}, "News HTTP MIME missing"},
      {"first encoding decides",
       {200,
        {{"content-encoding", "identity"}, {"content-encoding", "gzip"}, {"content-type", "a/b"}},
        std::nullopt},
       {std::string("a")},
       nullptr},
      {"first type decides",
       {200, {{"content-type", "a/b"}, {"content-type", "x\x7f"}}, std::nullopt},
       {std::string("a")},
       nullptr},
      {"shorter than announced",
       {200, {{"content-type", "a/b"}}, 3},
       {std::string("ab")},
       "News HTTP download incomplete"},
      {"exactly announced", {200, {{"content-type", "a/b"}}, 3}, {std::string("abc")}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A zero time per read keeps the clock still, so these cases never reach the deadline.
    runtime.client =
        std::make_shared<ScriptedClient>(c.head, c.reads, clock, std::chrono::milliseconds(0));
    const Result<Download> download = fetch_https(runtime, kOrigin + "/a", 10, clock.now());
    if (c.refusal == nullptr) {
      EXPECT_THAT(download, Succeeded());
    } else {
      EXPECT_THAT(download, FailedWith(c.refusal));
    }
  }
}

}  // namespace
}  // namespace tarnwhistle::news
