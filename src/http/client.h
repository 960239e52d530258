// The HTTPS client seam: a narrow interface through which the launcher fetches release files,
// with one real backend (libcurl, curl_client.h) behind it.
//
// Every client follows the same strict rules: https only, redirects are never followed (a 3xx
// answer is handed back like any other status), proxy settings of the environment are ignored,
// nothing is decoded on the way (the body is the exact bytes the server sent), the connection must
// be made within the connect time-out, and each blocking wait (sending the request up to its
// complete response head; each read of the body) ends within the idle time-out. The
// body is pulled by the caller block by block, so the caller's own size, deadline and cancellation
// checks run between reads.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace tarnwhistle::http {

// Time limits of one client.
struct Limits {
  // Name resolution, TCP connection and TLS handshake together.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // The two blocking waits, both set to the request time-out: from the start of a request to its
  // complete response head (connecting included), and each read of the body until its first
  // bytes. Header lines, interim answers and trailers that trickle in do not extend a wait.
  std::chrono::milliseconds head_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds idle_timeout{std::chrono::seconds(30)};
};

struct ClientOptions {
  Limits limits;
  // A PEM file of certificate authorities trusted instead of the system's store. Empty in
  // production; only the test flavour and unit tests set it.
  std::string ca_file;
  // A connect-to mapping "host:port:connect-host:connect-port" that sends the connection for
  // host:port to another address while the TLS name stays host. Empty in production; only the
  // test flavour and unit tests set it.
  std::string connect_to;
};

// One header line of a response: the name in lower case, the value without surrounding white
// space.
struct Header {
  std::string name;
  std::string value;
};

// The head of a response.
struct Head {
  std::uint32_t status = 0;
  std::vector<Header> headers;
  // The length announced by content-length; absent when the response announces none (no such
  // header, or a transfer coding that delimits the body instead).
  std::optional<std::uint64_t> content_length;
};

// A response whose head has arrived and whose body is read on demand. Dropping it abandons the
// rest of the body and the connection.
class Response {
 public:
  virtual ~Response() = default;

  [[nodiscard]] const Head& head() const { return head_; }
  // The values of every header called `lower_name`, in the order they came.
  [[nodiscard]] std::vector<std::string_view> header_values(std::string_view lower_name) const;

  // Reads up to buffer.size() bytes of the body, waiting at most the idle time-out for the first
  // of them; 0 means the body ended as it should. A connection failure, a body cut short of its
  // announced length and an idle time-out are errors with the transport's description.
  [[nodiscard]] virtual Result<std::size_t> read(std::span<char> buffer) = 0;

 protected:
  Head head_;
};

class Client {
 public:
  virtual ~Client() = default;

  // Sends a GET request for `url` with exactly the given extra headers and waits for the head of
  // the response. Fails with the transport's description when the URL is not https, the
  // connection or TLS handshake fails or times out, the head does not arrive in time, or a
  // header line is malformed (a name that is not an HTTP token, conflicting lengths).
  [[nodiscard]] virtual Result<std::unique_ptr<Response>> get(
      std::string_view url, std::span<const Header> request_headers) = 0;
};

}  // namespace tarnwhistle::http
