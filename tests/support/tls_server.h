// An in-process HTTPS server for tests: TLS with a certificate for dist.tarnwhistle.test from a
// test CA made at start, on 127.0.0.1 with an ephemeral port, answering each path as scripted,
// faults included (status, headers, body, announced length, framing, stall, cut, slow drip).
//
// A client reaches it with the CA file and the connect-to mapping this object gives:
//   options.ca_file = server.ca_file(); options.connect_to = server.connect_to();
//   client->get(server.url("/manifest.json"), ...)
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace httplib {
class SSLServer;
}

namespace tarnwhistle::testing {

struct TlsServerState;

// How the body is delimited on the wire.
enum class Framing {
  kLength,   // content-length (announced_length when set, else the body's size)
  kChunked,  // transfer-encoding: chunked, no length
  kClose,    // no length; the body ends when the server closes the connection
};

// The scripted answer for one path.
struct Reply {
  std::uint32_t status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // When set, the body streams from this file instead (for large bodies).
  std::filesystem::path body_file;
  Framing framing = Framing::kLength;
  // kLength only: the length announced in place of the real one (a body longer or shorter than
  // announced).
  std::optional<std::uint64_t> announced_length;
  // After this many body bytes, send nothing more until release_stalls() or the server stops.
  std::optional<std::uint64_t> stall_after;
  // After this many body bytes, close the connection.
  std::optional<std::uint64_t> cut_after;
  // Send the body in pieces of drip_bytes with this pause between them (0: no pause).
  std::chrono::milliseconds drip_pause{0};
  std::size_t drip_bytes = 64 * 1024;

  static Reply ok(std::string body) {
    Reply reply;
    reply.body = std::move(body);
    return reply;
  }
  static Reply redirect(std::uint32_t status, std::string location) {
    Reply reply;
    reply.status = status;
    reply.headers.emplace_back("Location", std::move(location));
    return reply;
  }
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
};

class TlsTestServer {
 public:
  static constexpr std::string_view kHost = "dist.tarnwhistle.test";

  TlsTestServer();
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  // Scripts the answer for `path`; unscripted paths answer 404.
  void set(const std::string& path, Reply reply);
  // Lets every stalled body go on.
  void release_stalls();

  [[nodiscard]] std::string url(std::string_view path) const;
  [[nodiscard]] std::uint16_t port() const { return port_; }
  // PEM file of the test CA.
  [[nodiscard]] const std::filesystem::path& ca_file() const { return ca_file_; }
  // "dist.tarnwhistle.test:443:127.0.0.1:<port>"
  [[nodiscard]] std::string connect_to() const;
  [[nodiscard]] std::vector<RecordedRequest> requests() const;

 private:
  TempDir scratch_;
  std::filesystem::path ca_file_;
  std::shared_ptr<TlsServerState> state_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace tarnwhistle::testing
