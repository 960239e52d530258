// The libcurl client against answers no well-behaved server gives: heads and trailers that drip
// line by line, endless interim answers and malformed header lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "http/curl_client.h"
#include "raw_tls_peer.h"
#include "support/result_matchers.h"

namespace tarnwhistle::http {
namespace {

using namespace std::chrono_literals;
using ::tarnwhistle::testing::FailedStartingWith;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::RawTlsPeer;
using ::tarnwhistle::testing::Succeeded;
using Piece = RawTlsPeer::Piece;

constexpr auto kWait = 400ms;
constexpr auto kDrip = 100ms;

// The head's wait is generous unless the test is about it, so a slow handshake on a busy
// machine is never taken for the fault under test.
std::shared_ptr<Client> client_for(const RawTlsPeer& peer, std::chrono::milliseconds head = 30s) {
  ClientOptions options;
  options.limits = Limits{.connect_timeout = 30s, .head_timeout = head, .idle_timeout = kWait};
  options.ca_file = peer.ca_file().string();
  options.connect_to = peer.connect_to();
  return cant_fail(make_curl_client(options));
}

// `first`, then `line` every kDrip for three times the wait, then `last`.
std::vector<Piece> drip(const std::string& first, const std::string& line,
                        const std::string& last) {
  std::vector<Piece> pieces{{0ms, first}};
  for (auto waited = 0ms; waited < 3 * kWait; waited += kDrip) {
    pieces.push_back({kDrip, line});
  }
  pieces.push_back({0ms, last});
  return pieces;
}

TEST(HostileAnswerTest, HeadThatNeverCompletesEndsAtTheRequestTimeOut) {
  // Every gap is shorter than the wait, but the head as a whole takes three times as long.
  const std::vector<std::vector<Piece>> answers = {
      drip("HTTP/1.1 200 OK\r\n", "x-slow: 1\r\n", "content-length: 1\r\n\r\nx"),
      drip("", "HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 200 OK\r\ncontent-length: 1\r\n\r\nx"),
  };
  for (const std::vector<Piece>& answer : answers) {
    const RawTlsPeer peer(answer);
    // Had the drip extended the wait, the head would complete and the request succeed; the
    // time-out's own text shows what ended it, whatever the machine's speed.
    auto response = client_for(peer, kWait)->get(peer.url("/manifest.json"), {});
    EXPECT_THAT(response, FailedWith("Request time-out: no response head within 400 ms"))
        << answer[1].bytes;
  }
}

TEST(HostileAnswerTest, TrailersThatDripEndTheReadAtTheRequestTimeOut) {
  const RawTlsPeer peer(drip("HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n0\r\n",
                             "x-trailer: 1\r\n", "\r\n"));
  auto response = client_for(peer)->get(peer.url("/news.json"), {});
  ASSERT_THAT(response, Succeeded());
  std::string buffer(64, '\0');
  // Had the trailers extended the wait, the body would end cleanly once they stop.
  EXPECT_THAT((*response)->read(buffer), FailedWith("Idle time-out: no data for 400 ms"));
}

TEST(HostileAnswerTest, HeaderNameWithWhiteSpaceIsMalformed) {
  // Taken as a name with a trailing blank, the content coding would go unseen.
  for (const char* line : {"Content-Encoding : gzip", "Content Encoding: gzip"}) {
    const RawTlsPeer peer({{0ms, std::string("HTTP/1.1 200 OK\r\n") + line +
                                     "\r\ncontent-length: 1\r\n\r\nx"}});
    auto response = client_for(peer)->get(peer.url("/client.zip"), {});
    EXPECT_THAT(response, FailedWith("Malformed response header")) << line;
  }
}

}  // namespace
}  // namespace tarnwhistle::http
