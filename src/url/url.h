// A URL parser and serializer that follow the WHATWG URL Standard, for absolute URLs: the
// download URL rules use it to prove a URL is already in its canonical form, and the news rules
// to find a URL's origin.
//
// The subset: there is no base URL, so a relative reference fails; "file:" URLs fail; the input
// must be valid UTF-8. Everything else (special and other schemes, user information, ports,
// IPv4 and IPv6 hosts, international domain names through UTS #46, dot segments,
// percent-encoding, queries and fragments) follows the standard's basic URL parser.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwhistle::url {

enum class HostKind { kDomain, kIpv4, kIpv6, kOpaque, kEmpty };

struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  // Absent for a URL without authority ("mailto:x"); otherwise its serialised form: a lower-case
  // ASCII domain, dotted IPv4, bracketed IPv6, or a percent-encoded opaque host.
  std::optional<std::string> host;
  HostKind host_kind = HostKind::kEmpty;
  // Absent when not written or when it is the scheme's default port.
  std::optional<std::uint16_t> port;
  // A URL such as "mailto:x" has one opaque path text; every other URL a list of segments.
  bool has_opaque_path = false;
  std::string opaque_path;
  std::vector<std::string> path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  // The scheme is one of ftp, http, https, ws, wss (file is not supported).
  [[nodiscard]] bool is_special() const;
  // The href: the URL serializer's output.
  [[nodiscard]] std::string serialize() const;
  // "scheme://host[:port]" for a special scheme; "null" (an opaque origin) for any other.
  [[nodiscard]] std::string origin() const;
  // The serialised path alone ("/a/b" or the opaque path).
  [[nodiscard]] std::string pathname() const;
};

// The parsed URL, or nothing when the standard's parser returns failure (or the input is outside
// the subset above).
[[nodiscard]] std::optional<Url> parse(std::string_view input);

}  // namespace tarnwhistle::url
