// The URL standard's "domain to ASCII" with beStrict false, over ICU's UTS #46 processing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnwhistle::url {

// The ASCII form of a UTF-8 domain, or nothing when UTS #46 (non-transitional, Bidi and joiner
// checks on, hyphen, STD3 and DNS length checks off) reports an error or the result is empty.
// An ASCII domain without an "xn--" label is only lower-cased, as the standard allows.
[[nodiscard]] std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace tarnwhistle::url
