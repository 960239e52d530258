// The libcurl client against the real TLS test server: the strict transport rules and the
// pull-style body.
#include "http/curl_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "support/random_bytes.h"
#include "support/result_matchers.h"
#include "support/scoped_env.h"
#include "support/tls_server.h"

namespace tarnwhistle::http {
namespace {

using ::tarnwhistle::testing::FailedStartingWith;
using ::tarnwhistle::testing::random_bytes;
using ::tarnwhistle::testing::Framing;
using ::tarnwhistle::testing::Reply;
using ::tarnwhistle::testing::ScopedEnv;
using ::tarnwhistle::testing::Succeeded;
using ::tarnwhistle::testing::TlsTestServer;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

class CurlClientTest : public ::testing::Test {
 protected:
  std::shared_ptr<Client> client(Limits limits = {}) {
    ClientOptions options;
    options.limits = limits;
    options.ca_file = server_.ca_file().string();
    options.connect_to = server_.connect_to();
    return cant_fail(make_curl_client(options));
  }

  Result<std::unique_ptr<Response>> get(const std::string& path, Limits limits = {}) {
    const Header identity{"accept-encoding", "identity"};
    return client(limits)->get(server_.url(path), std::span(&identity, 1));
  }

  // Reads the whole body in blocks of `block` bytes.
  static Result<std::string> read_all(Response& response, std::size_t block = 64 * 1024) {
    std::string body;
    std::string buffer(block, '\0');
    while (true) {
      TW_ASSIGN_OR_RETURN(const std::size_t count, response.read(buffer));
      if (count == 0) {
        return body;
      }
      EXPECT_LE(count, block);
      body.append(buffer.data(), count);
    }
  }

  TlsTestServer server_;
};

TEST_F(CurlClientTest, FetchesBodyExactlyWithOnlyTheGivenHeader) {
  const std::string payload = random_bytes(1 << 20);
  server_.set("/client.zip", Reply::ok(payload));
  auto response = get("/client.zip");
  ASSERT_THAT(response, Succeeded());
  EXPECT_EQ((*response)->head().status, 200u);
  EXPECT_EQ((*response)->head().content_length, payload.size());
  EXPECT_EQ(read_all(**response), payload);

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/client.zip");
  // Host is HTTP's own; nothing else but the caller's header goes out.
  std::vector<std::pair<std::string, std::string>> others;
  for (const auto& header : requests[0].headers) {
    if (header.first != "Host") {
      others.push_back(header);
    }
  }
  EXPECT_THAT(others, ElementsAre(Pair("accept-encoding", "identity")));
}

TEST_F(CurlClientTest, ChunkedAndCloseDelimitedBodiesAnnounceNoLength) {
  const std::string payload = random_bytes(300'000);
  for (Framing framing : {Framing::kChunked, Framing::kClose}) {
    Reply reply = Reply::ok(payload);
    reply.framing = framing;
    reply.drip_bytes = 1000;
    server_.set("/feed", reply);
    auto response = get("/feed");
    ASSERT_THAT(response, Succeeded());
    EXPECT_EQ((*response)->head().content_length, std::nullopt);
    EXPECT_EQ(read_all(**response, 4096), payload);
  }
}

TEST_F(CurlClientTest, RedirectIsHandedBackNotFollowed) {
  server_.set("/elsewhere", Reply::ok("moved"));
  // To the same server, and to another scheme.
  const std::string locations[] = {server_.url("/elsewhere"),
                                   fmt::format("http://127.0.0.1:{}/elsewhere", server_.port())};
  std::size_t sent = 0;
  for (std::uint32_t status : {301u, 302u, 303u, 307u, 308u}) {
    for (const std::string& location : locations) {
      Reply redirect = Reply::redirect(status, location);
      redirect.body = "see elsewhere";
      server_.set("/manifest.json", redirect);
      auto response = get("/manifest.json");
      ASSERT_THAT(response, Succeeded()) << status << " " << location;
      EXPECT_EQ((*response)->head().status, status);
      EXPECT_THAT((*response)->header_values("location"), ElementsAre(location));
      // The body read is the redirect's own, not the target's.
      EXPECT_EQ(read_all(**response), "see elsewhere") << status << " " << location;
      EXPECT_EQ(server_.requests().size(), ++sent) << status << " " << location;
    }
  }
}

TEST_F(CurlClientTest, ContentEncodingIsNotDecoded) {
  Reply reply = Reply::ok("these bytes are not gzip");
  reply.headers.emplace_back("Content-Encoding", "gzip");
  server_.set("/x", reply);
  auto response = get("/x");
  ASSERT_THAT(response, Succeeded());
  EXPECT_THAT((*response)->header_values("content-encoding"), ElementsAre("gzip"));
  EXPECT_EQ(read_all(**response), "these bytes are not gzip");
}

TEST_F(CurlClientTest, BodyCutShortOfItsLengthIsAnError) {
  Reply reply = Reply::ok(random_bytes(100'000));
  reply.cut_after = 50'000;
  server_.set("/x", reply);
  auto response = get("/x");
  ASSERT_THAT(response, Succeeded());
  EXPECT_FALSE(read_all(**response).has_value());
}

TEST_F(CurlClientTest, BodyLongerThanAnnouncedStopsAtTheAnnouncedLength) {
  Reply reply = Reply::ok("0123456789");
  reply.announced_length = 4;
  server_.set("/x", reply);
  auto response = get("/x");
  ASSERT_THAT(response, Succeeded());
  EXPECT_EQ(read_all(**response), "0123");
}

TEST_F(CurlClientTest, StalledBodyEndsAtTheIdleTimeOut) {
  Reply reply = Reply::ok(random_bytes(100'000));
  reply.stall_after = 10'000;
  server_.set("/x", reply);
  // Only the body's wait is short: connecting and the head keep their generous default, so a
  // slow start on a busy machine is never taken for the stall.
  auto response = get("/x", Limits{.connect_timeout = std::chrono::seconds(30),
                                   .head_timeout = std::chrono::seconds(30),
                                   .idle_timeout = std::chrono::milliseconds(200)});
  ASSERT_THAT(response, Succeeded());
  EXPECT_THAT(read_all(**response), FailedStartingWith("Idle time-out"));
}

TEST_F(CurlClientTest, StallBeforeTheBodyIsWithinOneRead) {
  // A stall shorter than the idle time-out is just a slow read.
  Reply reply = Reply::ok("abcdef");
  reply.stall_after = 3;
  server_.set("/x", reply);
  auto response = get("/x");
  ASSERT_THAT(response, Succeeded());
  std::string buffer(16, '\0');
  ASSERT_EQ(*(*response)->read(buffer), 3u);
  server_.release_stalls();
  EXPECT_EQ(read_all(**response), "def");
}

TEST_F(CurlClientTest, UntrustedCertificateIsRefused) {
  server_.set("/x", Reply::ok("x"));
  ClientOptions options;
  options.connect_to = server_.connect_to();  // the system store does not know the test CA
  auto response = cant_fail(make_curl_client(options))->get(server_.url("/x"), {});
  EXPECT_FALSE(response.has_value());
  EXPECT_THAT(server_.requests(), IsEmpty());
}

TEST_F(CurlClientTest, CertificateForAnotherNameIsRefused) {
  // A CA the client trusts, but the certificate names dist.tarnwhistle.test only.
  server_.set("/x", Reply::ok("x"));
  ClientOptions options;
  options.ca_file = server_.ca_file().string();
  options.connect_to = fmt::format("mirror.tarnwhistle.test:443:127.0.0.1:{}", server_.port());
  auto response =
      cant_fail(make_curl_client(options))->get("https://mirror.tarnwhistle.test/x", {});
  EXPECT_FALSE(response.has_value());
  EXPECT_THAT(server_.requests(), IsEmpty());
}

TEST_F(CurlClientTest, HandshakeThatNeverCompletesEndsAtTheConnectTimeOut) {
  // A socket that listens but never accepts: TCP connects through the backlog, TLS never starts.
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof(address);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);

  ClientOptions options;
  options.limits.connect_timeout = std::chrono::milliseconds(200);
  options.ca_file = server_.ca_file().string();
  options.connect_to =
      fmt::format("{}:443:127.0.0.1:{}", TlsTestServer::kHost, ntohs(address.sin_port));
  const auto started = std::chrono::steady_clock::now();
  auto response = cant_fail(make_curl_client(options))->get(server_.url("/x"), {});
  EXPECT_FALSE(response.has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  ::close(listener);
}

TEST_F(CurlClientTest, PlainHttpIsRefused) {
  auto response = client()->get(fmt::format("http://127.0.0.1:{}/x", server_.port()), {});
  EXPECT_FALSE(response.has_value());
}

TEST_F(CurlClientTest, ProxyVariablesAreIgnored) {
  server_.set("/x", Reply::ok("direct"));
  // Each variable alone names a proxy that does not exist; nothing exempts the host from it.
  for (const char* name : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) {
    ScopedEnv env;
    for (const char* other : {"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                              "NO_PROXY"}) {
      env.unset(other);
    }
    env.set(name, "http://127.0.0.1:9");
    auto response = get("/x");
    ASSERT_THAT(response, Succeeded()) << name;
    EXPECT_EQ(read_all(**response), "direct");
  }
}

TEST_F(CurlClientTest, RefusesHeaderInjection) {
  const Header bad{"accept-encoding", "identity\r\nx-evil: 1"};
  auto response = client()->get(server_.url("/x"), std::span(&bad, 1));
  EXPECT_THAT(response, ::tarnwhistle::testing::FailedWith("Request header refused"));
}

}  // namespace
}  // namespace tarnwhistle::http
