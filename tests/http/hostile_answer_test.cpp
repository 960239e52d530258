// The libcurl client against answers no well-behaved server gives: malformed header lines.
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
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::RawTlsPeer;
using Piece = RawTlsPeer::Piece;

constexpr auto kWait = 400ms;

std::shared_ptr<Client> client_for(const RawTlsPeer& peer) {
  ClientOptions options;
  options.limits = Limits{.connect_timeout = 30s, .idle_timeout = kWait};
  options.ca_file = peer.ca_file().string();
  options.connect_to = peer.connect_to();
  return cant_fail(make_curl_client(options));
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
