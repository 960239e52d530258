// The scripted HTTPS test server: one handler for every path looks the path up and streams the
// scripted body piece by piece, so stalls, cuts and drips land between pieces.
#include "support/tls_server.h"

#include <httplib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "support/test_ca.h"

namespace tarnwhistle::testing {

struct TlsServerState {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, Reply> replies;
  std::vector<RecordedRequest> requests;
  std::uint64_t stall_generation = 0;
  bool stopping = false;
};

namespace {

// One response body on its way out.
struct Body {
  Reply reply;
  std::uint64_t size = 0;
  std::uint64_t sent = 0;
  bool stall_passed = false;
  std::ifstream file;
  std::vector<char> buffer;
};

std::shared_ptr<Body> open_body(Reply reply) {
  auto body = std::make_shared<Body>();
  body->reply = std::move(reply);
  if (!body->reply.body_file.empty()) {
    body->file.open(body->reply.body_file, std::ios::binary);
    if (!body->file) {
      std::fprintf(stderr, "TLS test server: cannot open %s\n", body->reply.body_file.c_str());
      std::abort();
    }
    body->size = std::filesystem::file_size(body->reply.body_file);
  } else {
    body->size = body->reply.body.size();
  }
  return body;
}

// Sends the next piece of the body. False closes the connection (a cut, a stop, a failed write).
bool send_piece(TlsServerState& state, Body& body, httplib::DataSink& sink,
                std::optional<std::uint64_t> announced) {
  const Reply& reply = body.reply;
  if (reply.cut_after && body.sent >= *reply.cut_after) {
    return false;
  }
  if (reply.stall_after && body.sent >= *reply.stall_after && !body.stall_passed) {
    std::unique_lock<std::mutex> lock(state.mutex);
    const std::uint64_t generation = state.stall_generation;
    state.changed.wait(lock, [&] { return state.stopping || state.stall_generation != generation; });
    if (state.stopping) {
      return false;
    }
    body.stall_passed = true;
  }
  std::uint64_t piece = std::min<std::uint64_t>(reply.drip_bytes, body.size - body.sent);
  if (reply.cut_after) {
    piece = std::min(piece, *reply.cut_after - body.sent);
  }
  if (reply.stall_after && !body.stall_passed) {
    piece = std::min(piece, *reply.stall_after - body.sent);
  }
  if (announced && body.sent + piece >= *announced) {
    piece = body.size - body.sent;  // a body longer than announced goes out whole
  }
  const char* data = nullptr;
  if (body.file.is_open()) {
    body.buffer.resize(piece);
    body.file.read(body.buffer.data(), static_cast<std::streamsize>(piece));
    if (!body.file) {
      return false;
    }
    data = body.buffer.data();
  } else {
    data = reply.body.data() + body.sent;
  }
  if (!sink.write(data, piece)) {
    return false;
  }
  body.sent += piece;
  if (reply.drip_pause.count() > 0) {
    std::unique_lock<std::mutex> lock(state.mutex);
    state.changed.wait_for(lock, reply.drip_pause, [&] { return state.stopping; });
    return !state.stopping;
  }
  return true;
}

void answer(const std::shared_ptr<TlsServerState>& state, const httplib::Request& request,
            httplib::Response& response) {
  Reply reply;
  {
    std::lock_guard<std::mutex> lock(state->mutex);
    RecordedRequest recorded{request.method, request.path, {}};
    for (const auto& [name, value] : request.headers) {
      // httplib adds these itself; they did not come over the wire.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
          name == "LOCAL_PORT") {
        continue;
      }
      recorded.headers.emplace_back(name, value);
    }
    state->requests.push_back(std::move(recorded));
    const auto found = state->replies.find(request.path);
    if (found == state->replies.end()) {
      response.status = 404;
      return;
    }
    reply = found->second;
  }
  response.status = static_cast<int>(reply.status);
  for (const auto& [name, value] : reply.headers) {
    response.set_header(name, value);
  }
  auto body = open_body(std::move(reply));
  const std::string type = "application/octet-stream";
  switch (body->reply.framing) {
    case Framing::kLength: {
      const std::uint64_t announced = body->reply.announced_length.value_or(body->size);
      if (announced == 0) {
        return;  // httplib announces content-length: 0 for an empty answer
      }
      response.set_content_provider(
          announced, type, [state, body, announced](std::size_t, std::size_t, httplib::DataSink& sink) {
            if (body->sent >= body->size) {
              return false;  // shorter than announced: close early
            }
            return send_piece(*state, *body, sink, announced);
          });
      return;
    }
    case Framing::kChunked:
    case Framing::kClose: {
      auto provider = [state, body](std::size_t, httplib::DataSink& sink) {
        if (body->sent >= body->size) {
          sink.done();
          return true;
        }
        return send_piece(*state, *body, sink, std::nullopt);
      };
      if (body->reply.framing == Framing::kChunked) {
        response.set_chunked_content_provider(type, provider);
      } else {
        response.set_content_provider(type, provider);
      }
      return;
    }
  }
}

}  // namespace

TlsTestServer::TlsTestServer() : state_(std::make_shared<TlsServerState>()) {
  const TestCa ca;
  ca_file_ = scratch_ / "ca.pem";
  write_file(ca_file_, ca.certificate_pem());
  const TestCa::Leaf leaf = ca.issue_server_certificate(std::string(kHost));
  server_ = std::make_unique<httplib::SSLServer>(leaf.certificate.get(), leaf.key.get());
  if (!server_->is_valid()) {
    std::fprintf(stderr, "TLS test server: invalid TLS set-up\n");
    std::abort();
  }
  // One request per connection, so stopping never waits on an idle keep-alive.
  server_->set_keep_alive_max_count(1);
  auto state = state_;
  server_->Get(".*", [state](const httplib::Request& request, httplib::Response& response) {
    answer(state, request, response);
  });
  const int port = server_->bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::fprintf(stderr, "TLS test server: bind failed\n");
    std::abort();
  }
  port_ = static_cast<std::uint16_t>(port);
  // The socket already listens, so connections queue until the loop accepts them.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a loop that runs, so wait for it before anyone can stop the server.
  for (int waited_ms = 0; !server_->is_running(); ++waited_ms) {
    if (waited_ms == 10'000) {
      std::fprintf(stderr, "TLS test server: the accept loop did not start\n");
      std::abort();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TlsTestServer::~TlsTestServer() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
  }
  state_->changed.notify_all();
  server_->stop();
  thread_.join();
}

void TlsTestServer::set(const std::string& path, Reply reply) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->replies[path] = std::move(reply);
}

void TlsTestServer::release_stalls() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    ++state_->stall_generation;
  }
  state_->changed.notify_all();
}

std::string TlsTestServer::url(std::string_view path) const {
  return fmt::format("https://{}{}", kHost, path);
}

std::string TlsTestServer::connect_to() const {
  return fmt::format("{}:443:127.0.0.1:{}", kHost, port_);
}

std::vector<RecordedRequest> TlsTestServer::requests() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->requests;
}

}  // namespace tarnwhistle::testing
