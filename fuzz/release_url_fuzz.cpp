// Feeds arbitrary text to the download URL rules and the URL parser. The first line is a policy
// origin, the rest the URL. A URL that passes the rules must be exactly its own serialisation,
// on the origin and ending in the expected name; any URL the parser accepts must serialise to a
// text that parses back to the same serialisation.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "release/url_rules.h"
#include "url/url.h"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view origin =
      newline == std::string_view::npos ? "https://dist.example" : input.substr(0, newline);
  const std::string_view text =
      newline == std::string_view::npos ? input : input.substr(newline + 1);

  const release::Policy policy{"stable", {std::string(origin)}, "2.1.0", 2, "fuzz"};
  if (release::check_url(text, "client.zip", policy)) {
    const std::optional<url::Url> parsed = url::parse(text);
    if (!parsed || parsed->serialize() != text || !text.starts_with(origin) ||
        !text.ends_with("/client.zip")) {
      std::abort();
    }
  }

  const std::optional<url::Url> parsed = url::parse(text);
  if (parsed && parsed->is_special()) {
    const std::string once = parsed->serialize();
    const std::optional<url::Url> again = url::parse(once);
    if (!again || again->serialize() != once || again->origin() != parsed->origin()) {
      std::abort();
    }
  }
  return 0;
}
