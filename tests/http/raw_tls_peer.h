// A bare TLS peer for the answers a well-behaved HTTP server never gives: it reads each request
// head and answers with scripted raw bytes, piece by piece with a pause before each, so header
// lines can drip, interim answers can repeat and heads can be malformed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_ca.h"

namespace tarnwhistle::testing {

class RawTlsPeer {
 public:
  static constexpr std::string_view kHost = "dist.tarnwhistle.test";

  struct Piece {
    std::chrono::milliseconds pause{0};
    std::string bytes;
  };

  // Listens on 127.0.0.1 and gives every connection the same answer, then closes it.
  explicit RawTlsPeer(std::vector<Piece> answer);
  ~RawTlsPeer();
  RawTlsPeer(const RawTlsPeer&) = delete;
  RawTlsPeer& operator=(const RawTlsPeer&) = delete;

  [[nodiscard]] std::string url(std::string_view path) const;
  [[nodiscard]] const std::filesystem::path& ca_file() const { return ca_file_; }
  // "dist.tarnwhistle.test:443:127.0.0.1:<port>"
  [[nodiscard]] std::string connect_to() const;

 private:
  void serve();
  void answer(int socket);
  // Waits for `pause`; false when the peer is stopping.
  bool pause(std::chrono::milliseconds pause);

  TempDir scratch_;
  std::filesystem::path ca_file_;
  TestCa::Leaf leaf_;
  std::vector<Piece> answer_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable stopping_changed_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tarnwhistle::testing
