// Host parsing of the URL standard: domains (through UTS #46), IPv4 in all its historic forms,
// IPv6, and the opaque hosts of non-special schemes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace tarnwhistle::url {

struct Host {
  HostKind kind = HostKind::kEmpty;
  // The serialised host, as the URL serializer writes it.
  std::string text;
};

// The host of `input` (the bytes between the authority and the port or path), or nothing on
// failure. `opaque` selects the rules of a non-special scheme.
[[nodiscard]] std::optional<Host> parse_host(std::string_view input, bool opaque);

}  // namespace tarnwhistle::url
