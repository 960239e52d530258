// Response heads from their header lines, and the length they announce.
#include "http/head_lines.h"

#include <algorithm>
#include <string>

namespace tarnwhistle::http {
namespace {

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// A header name is an HTTP token. Anything else ("Content-Encoding : gzip") would be taken for
// another name and hide the header from its checks.
bool header_name_ok(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

}  // namespace

void HeadLines::add(std::string_view line, const std::function<long()>& status) {
  if (done_) {
    return;
  }
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  if (line.empty()) {
    const long code = status();
    if (code >= 100 && code < 200) {
      headers_.clear();  // an interim answer; the final head follows
    } else {
      done_ = true;
    }
    return;
  }
  if (line.starts_with("HTTP/")) {
    headers_.clear();
    return;
  }
  if (line.front() == ' ' || line.front() == '\t') {
    // An obsolete folded line continues the previous value. The fold counts as one space
    // between words only: a value never begins or ends with white space.
    if (headers_.empty()) {
      malformed_ = true;
      return;
    }
    std::string& value = headers_.back().value;
    const std::string_view more = trim(line);
    if (!value.empty() && !more.empty()) {
      value += ' ';
    }
    value += more;
    return;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || !header_name_ok(line.substr(0, colon))) {
    malformed_ = true;
    return;
  }
  Header header;
  header.name.resize(colon);
  std::transform(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                 header.name.begin(), ascii_lower);
  header.value = std::string(trim(line.substr(colon + 1)));
  headers_.push_back(std::move(header));
}

// A transfer coding delimits the body itself, so a content-length beside it announces nothing
// (and libcurl ignores it too).
Result<std::optional<std::uint64_t>> announced_length(std::span<const Header> headers) {
  const auto named = [](std::string_view name) {
    return [name](const Header& header) { return header.name == name; };
  };
  if (std::any_of(headers.begin(), headers.end(), named("transfer-encoding"))) {
    return std::nullopt;
  }
  std::optional<std::uint64_t> length;
  for (const Header& header : headers) {
    if (header.name != "content-length") {
      continue;
    }
    const std::string_view value = header.value;
    if (value.empty() || value.size() > 19 ||
        !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return fail("Malformed content-length header");
    }
    std::uint64_t number = 0;
    for (char c : value) {
      number = number * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (length && *length != number) {
      return fail("Conflicting content-length headers");
    }
    length = number;
  }
  return length;
}

}  // namespace tarnwhistle::http
