// A response head built from its header lines as the transport hands them over one at a time:
// interim (1xx) answers and their headers are dropped, obsolete folded lines continue the value
// before them, names are lower-cased, and the length the head announces is read from it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "http/client.h"

namespace tarnwhistle::http {

class HeadLines {
 public:
  // One received line, its line end included or not. A status line ("HTTP/...") starts an
  // answer; the empty line ends one, and `status` (asked only then) gives that answer's status
  // code: a 1xx answer is dropped and the next one read, any other completes the head. A line
  // that is neither a "name: value" header with an HTTP token as its name nor a folded
  // continuation after a header marks the head malformed. Lines after the head are ignored
  // (trailers of a chunked body carry nothing the launcher uses).
  void add(std::string_view line, const std::function<long()>& status);

  [[nodiscard]] bool done() const { return done_; }
  [[nodiscard]] bool malformed() const { return malformed_; }
  // The final answer's headers, in the order they came.
  [[nodiscard]] std::vector<Header>& headers() { return headers_; }

 private:
  std::vector<Header> headers_;
  bool done_ = false;
  bool malformed_ = false;
};

// The length announced by a head's headers: none with a transfer-encoding header (the coding
// delimits the body) or without content-length; otherwise every content-length value must be a
// plain decimal number of at most 19 digits ("Malformed content-length header") and all must
// agree ("Conflicting content-length headers").
[[nodiscard]] Result<std::optional<std::uint64_t>> announced_length(std::span<const Header> headers);

}  // namespace tarnwhistle::http
