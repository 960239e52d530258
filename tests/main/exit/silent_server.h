// A distribution host that accepts connections on loopback and never answers: each client stays
// in its TLS set-up until it gives up or ends. Counts the connections it accepted, so a test can
// tell when a job has reached the server.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwhistle::testing {

class SilentServer {
 public:
  // Listens on 127.0.0.1 on a free port; aborts the test binary when it cannot.
  SilentServer();
  ~SilentServer();
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] int accepted() const;
  // Waits until `count` connections in all were accepted; false after `bound`.
  [[nodiscard]] bool wait_accepted(int count, std::chrono::milliseconds bound) const;

 private:
  void accept_loop();

  int listener_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  int accepted_ = 0;
  std::vector<int> held_;  // accepted connections, held open unanswered
  std::thread thread_;
};

}  // namespace tarnwhistle::testing
