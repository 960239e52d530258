// The scripted TLS peer: one thread accepts connections one after another and answers each.
#include "raw_tls_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <fmt/format.h>

namespace tarnwhistle::testing {
namespace {

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "raw TLS peer: %s failed\n", what);
    std::abort();
  }
}

struct SslCtxFree {
  void operator()(SSL_CTX* context) const { SSL_CTX_free(context); }
};
struct SslFree {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

}  // namespace

RawTlsPeer::RawTlsPeer(std::vector<Piece> answer) : answer_(std::move(answer)) {
  // A client that gives up closes its end while pieces are still due; a write then must fail,
  // not raise SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  const TestCa ca;
  leaf_ = ca.issue_server_certificate(std::string(kHost));
  ca_file_ = scratch_ / "ca.pem";
  write_file(ca_file_, ca.certificate_pem());

  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  check(listener_ >= 0, "socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  check(::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0, "bind");
  check(::listen(listener_, 8) == 0, "listen");
  socklen_t length = sizeof(address);
  check(::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0,
        "getsockname");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

RawTlsPeer::~RawTlsPeer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  stopping_changed_.notify_all();
  // Wakes the blocked accept (Linux answers it with EINVAL).
  ::shutdown(listener_, SHUT_RDWR);
  thread_.join();
  ::close(listener_);
}

std::string RawTlsPeer::url(std::string_view path) const {
  return fmt::format("https://{}{}", kHost, path);
}

std::string RawTlsPeer::connect_to() const {
  return fmt::format("{}:443:127.0.0.1:{}", kHost, port_);
}

bool RawTlsPeer::pause(std::chrono::milliseconds pause) {
  std::unique_lock<std::mutex> lock(mutex_);
  stopping_changed_.wait_for(lock, pause, [this] { return stopping_; });
  return !stopping_;
}

void RawTlsPeer::serve() {
  while (true) {
    const int socket = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) {
      return;  // shut down
    }
    answer(socket);
    ::close(socket);
  }
}

void RawTlsPeer::answer(int socket) {
  std::unique_ptr<SSL_CTX, SslCtxFree> context(SSL_CTX_new(TLS_server_method()));
  check(context != nullptr, "SSL_CTX_new");
  check(SSL_CTX_use_certificate(context.get(), leaf_.certificate.get()) == 1, "certificate");
  check(SSL_CTX_use_PrivateKey(context.get(), leaf_.key.get()) == 1, "key");
  std::unique_ptr<SSL, SslFree> ssl(SSL_new(context.get()));
  check(ssl != nullptr, "SSL_new");
  SSL_set_fd(ssl.get(), socket);
  if (SSL_accept(ssl.get()) != 1) {
    return;
  }
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const int count = SSL_read(ssl.get(), buffer, sizeof(buffer));
    if (count <= 0) {
      return;
    }
    request.append(buffer, static_cast<std::size_t>(count));
  }
  for (const Piece& piece : answer_) {
    if (!pause(piece.pause)) {
      return;
    }
    if (!piece.bytes.empty() &&
        SSL_write(ssl.get(), piece.bytes.data(), static_cast<int>(piece.bytes.size())) <= 0) {
      return;  // the client has gone
    }
  }
  SSL_shutdown(ssl.get());
}

}  // namespace tarnwhistle::testing
