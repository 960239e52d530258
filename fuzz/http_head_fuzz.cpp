// Response heads as the HTTPS client assembles them from the lines the transport hands over
// (HeadLines, announced_length), then the news downloads' head rule. The input is the head's
// lines, each ending in "\n"; a status line's code is what the transport would report for its
// answer. A complete, well-formed head has lower-case token names and trimmed values, and the
// news rule admits only status 200 with a lower-case MIME essence.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "http/head_lines.h"
#include "news/response_head.h"

using namespace tarnwhistle;

namespace {

// A response whose head is given; its body is empty.
class GivenHead final : public http::Response {
 public:
  explicit GivenHead(http::Head head) { head_ = std::move(head); }
  Result<std::size_t> read(std::span<char>) override { return 0; }
};

long status_code(std::string_view line) {
  const std::size_t space = line.find(' ');
  long code = 0;
  for (std::size_t i = space + 1; space != std::string_view::npos && i < line.size() && i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') {
      return 0;
    }
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  http::HeadLines lines;
  long status = 0;
  while (!bytes.empty() && !lines.done()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view line = bytes.substr(0, end == std::string_view::npos ? bytes.size() : end + 1);
    bytes.remove_prefix(line.size());
    if (line.starts_with("HTTP/")) {
      status = status_code(line);
    }
    lines.add(line, [&] { return status; });
  }
  if (!lines.done() || lines.malformed()) {
    return 0;
  }
  http::Head head;
  head.status = static_cast<std::uint32_t>(status);
  head.headers = std::move(lines.headers());
  for (const http::Header& header : head.headers) {
    fuzzing::require(!header.name.empty());
    for (char c : header.name) {
      fuzzing::require(!(c >= 'A' && c <= 'Z') && c != ':' && c > ' ' && c != 0x7f);
    }
    fuzzing::require(header.value.empty() || (header.value.front() != ' ' && header.value.back() != ' ' &&
                                              header.value.front() != '\t' && header.value.back() != '\t'));
  }
  const Result<std::optional<std::uint64_t>> length = http::announced_length(head.headers);
  if (!length) {
    return 0;
  }
  head.content_length = *length;
  const GivenHead response(std::move(head));
  const Result<std::string> mime = news::check_response_head(response, 12 << 20);
  if (mime) {
    fuzzing::require(response.head().status == 200 && mime->find(';') == std::string::npos);
    for (char c : *mime) {
      fuzzing::require(!(c >= 'A' && c <= 'Z'));
    }
  }
  return 0;
}
