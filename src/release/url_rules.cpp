// The download URL rules. The cheap byte rules come first; the full URL parse at the end proves
// that no parser would read the text differently from how the byte rules did.
#include "release/url_rules.h"

#include <algorithm>

#include "release/check.h"
#include "safe_fs/safe_fs.h"
#include "url/url.h"

namespace tarnwhistle::release {
namespace {

constexpr std::string_view kHttpsPrefix = "https://";

bool is_canonical_byte(char c) {
  const auto b = static_cast<unsigned char>(c);
  return b >= 0x21 && b <= 0x7e && c != '%' && c != '?' && c != '#' && c != '\\';
}

}  // namespace

Status check_url(std::string_view url, std::string_view expected_name, const Policy& policy) {
  TW_TRY(ensure(url.size() <= 2048 && std::all_of(url.begin(), url.end(), is_canonical_byte),
                "Noncanonical URL"));
  TW_TRY(ensure(url.starts_with(kHttpsPrefix), "HTTPS required"));
  const std::size_t slash = url.find('/', kHttpsPrefix.size());
  TW_TRY(ensure(slash != std::string_view::npos, "URL path required"));
  const std::string_view origin = url.substr(0, slash);
  TW_TRY(ensure(
      std::find(policy.origins.begin(), policy.origins.end(), origin) != policy.origins.end(),
      "Origin refused"));
  const std::string_view path = url.substr(slash + 1);
  TW_TRY(safe_fs::check_entry_path(path));
  TW_TRY(ensure(path.substr(path.rfind('/') + 1) == expected_name, "Unexpected URL filename"));
  const std::optional<url::Url> parsed = url::parse(url);
  TW_TRY(ensure(parsed.has_value(), "Invalid URL"));
  TW_TRY(ensure(parsed->serialize() == url && parsed->username.empty() && parsed->password.empty(),
                "URL normalization refused"));
  return {};
}

}  // namespace tarnwhistle::release
