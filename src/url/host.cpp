// Host parsing, step by step as the URL standard writes it; the comments name only what is not
// obvious from the standard's text.
#include "url/host.h"

#include <array>
#include <cstdint>
#include <vector>

#include <fmt/format.h>

#include "common/utf8.h"
#include "url/idna.h"
#include "url/percent_encoding.h"

namespace tarnwhistle::url {
namespace {

bool is_forbidden_host_byte(unsigned char b) {
  static constexpr std::string_view kForbidden("\0\t\n\r #/:<>?@[\\]^|", 17);
  return kForbidden.find(static_cast<char>(b)) != std::string_view::npos;
}

bool is_forbidden_domain_byte(unsigned char b) {
  return is_forbidden_host_byte(b) || b <= 0x1f || b == '%' || b == 0x7f;
}

// The IPv4 number parser. Values beyond 2^32 are clamped there: they are refused anyway, and
// clamping keeps long digit strings from wrapping.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) {
    return std::nullopt;
  }
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    radix = 16;
    input.remove_prefix(2);
  } else if (input.size() >= 2 && input[0] == '0') {
    radix = 8;
    input.remove_prefix(1);
  }
  std::uint64_t value = 0;
  constexpr std::uint64_t kClamp = std::uint64_t{1} << 33;
  for (const char c : input) {
    const int digit = hex_digit_value(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= radix) {
      return std::nullopt;
    }
    value = std::min(value * radix + static_cast<unsigned>(digit), kClamp);
  }
  return value;
}

std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

bool ends_in_a_number(std::string_view domain) {
  std::vector<std::string_view> parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) {
      return false;
    }
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
    return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  std::vector<std::string_view> parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) {
    parts.pop_back();
  }
  if (parts.size() > 4) {
    return std::nullopt;
  }
  std::vector<std::uint64_t> numbers;
  for (const std::string_view part : parts) {
    const std::optional<std::uint64_t> number = parse_ipv4_number(part);
    if (!number) {
      return std::nullopt;
    }
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) {
      return std::nullopt;
    }
  }
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) {
    return std::nullopt;
  }
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  return static_cast<std::uint32_t>(address);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    text += std::to_string((address >> shift) & 0xff);
    if (shift > 0) {
      text += '.';
    }
  }
  return text;
}

using Ipv6 = std::array<std::uint16_t, 8>;

std::optional<Ipv6> parse_ipv6(std::string_view input) {
  Ipv6 address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) -> int {
    return i < input.size() ? static_cast<unsigned char>(input[i]) : -1;
  };
  const auto is_digit = [](int c) { return c >= '0' && c <= '9'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') {
      return std::nullopt;
    }
    p += 2;
    compress = ++piece;
  }
  while (at(p) != -1) {
    if (piece == 8) {
      return std::nullopt;
    }
    if (at(p) == ':') {
      if (compress) {
        return std::nullopt;
      }
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && at(p) != -1 && hex_digit_value(static_cast<char>(at(p))) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_digit_value(static_cast<char>(at(p))));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) {
        return std::nullopt;
      }
      p -= length;
      if (piece > 6) {
        return std::nullopt;
      }
      int numbers_seen = 0;
      while (at(p) != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) {
          return std::nullopt;
        }
        while (is_digit(at(p))) {
          const auto number = static_cast<unsigned>(at(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) {
            return std::nullopt;
          }
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) {
          ++piece;
        }
      }
      if (numbers_seen != 4) {
        return std::nullopt;
      }
      break;
    }
    if (at(p) == ':') {
      ++p;
      if (at(p) == -1) {
        return std::nullopt;
      }
    } else if (at(p) != -1) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6& address) {
  // The first longest run of two or more zero pieces is written as "::".
  std::optional<std::size_t> compress;
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t run = 0;
    while (i + run < 8 && address[i + run] == 0) {
      ++run;
    }
    if (run > best) {
      best = run;
      compress = i;
    }
    i += run == 0 ? 1 : run;
  }
  std::string text = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) {
      continue;
    }
    ignore_zero = false;
    if (compress == i) {
      text += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    text += fmt::format("{:x}", address[i]);
    if (i != 7) {
      text += ':';
    }
  }
  return text + "]";
}

}  // namespace

std::optional<Host> parse_host(std::string_view input, bool opaque) {
  if (input.starts_with('[')) {
    if (!input.ends_with(']') || input.size() < 2) {
      return std::nullopt;
    }
    const std::optional<Ipv6> address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) {
      return std::nullopt;
    }
    return Host{HostKind::kIpv6, serialize_ipv6(*address)};
  }
  if (opaque) {
    for (const char c : input) {
      if (is_forbidden_host_byte(static_cast<unsigned char>(c))) {
        return std::nullopt;
      }
    }
    Host host{input.empty() ? HostKind::kEmpty : HostKind::kOpaque, {}};
    append_percent_encoded(host.text, input, EncodeSet::kC0Control);
    return host;
  }
  // The standard decodes invalid UTF-8 to U+FFFD, which UTS #46 then refuses: refusing it here
  // gives the same outcome.
  const std::string domain = percent_decode(input);
  if (!is_valid_utf8(domain)) {
    return std::nullopt;
  }
  std::optional<std::string> ascii = domain_to_ascii(domain);
  if (!ascii) {
    return std::nullopt;
  }
  for (const char c : *ascii) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) {
      return std::nullopt;
    }
  }
  if (ends_in_a_number(*ascii)) {
    const std::optional<std::uint32_t> address = parse_ipv4(*ascii);
    if (!address) {
      return std::nullopt;
    }
    return Host{HostKind::kIpv4, serialize_ipv4(*address)};
  }
  return Host{HostKind::kDomain, std::move(*ascii)};
}

}  // namespace tarnwhistle::url
