// The trust policy rules. Origins are bare "https://" plus a lower-case DNS name, so the URL rules
// can compare a download URL's origin with them byte for byte.
#include "release/policy.h"

#include <algorithm>

#include "release/check.h"

namespace tarnwhistle::release {
namespace {

constexpr std::string_view kHttpsPrefix = "https://";

bool is_label_end(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool is_dns_label(std::string_view label) {
  if (label.empty() || label.size() > 63 || !is_label_end(label.front()) ||
      !is_label_end(label.back())) {
    return false;
  }
  return std::all_of(label.begin(), label.end(),
                     [](char c) { return is_label_end(c) || c == '-'; });
}

Status check_origin(std::string_view origin) {
  TW_TRY(ensure(origin.starts_with(kHttpsPrefix), "HTTPS origin required"));
  const std::string_view host = origin.substr(kHttpsPrefix.size());
  const bool only_digits_and_dots = std::all_of(
      host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
  TW_TRY(
      ensure(!host.empty() && host.size() <= 253 && !only_digits_and_dots, "DNS origin required"));
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = host.find('.', start);
    const std::string_view label =
        host.substr(start, dot == std::string_view::npos ? dot : dot - start);
    TW_TRY(ensure(is_dns_label(label), "Invalid DNS origin"));
    if (dot == std::string_view::npos) {
      return {};
    }
    start = dot + 1;
  }
}

}  // namespace

Status validate_policy(const Policy& policy) {
  TW_TRY(ensure(policy.channel == "stable" && policy.minimum_sequence >= 1 &&
                    policy.minimum_sequence <= kMaxSequence,
                "Invalid policy"));
  TW_TRY(parse_version(policy.launcher_version));
  TW_TRY(check_identity(policy.key_id));
  TW_TRY(ensure(!policy.origins.empty() && policy.origins.size() <= 32, "Invalid origin count"));
  for (std::size_t i = 0; i < policy.origins.size(); ++i) {
    TW_TRY(check_origin(policy.origins[i]));
    const auto earlier = policy.origins.begin() + static_cast<std::ptrdiff_t>(i);
    TW_TRY(ensure(std::find(policy.origins.begin(), earlier, policy.origins[i]) == earlier,
                  "Duplicate origin"));
  }
  return {};
}

}  // namespace tarnwhistle::release
