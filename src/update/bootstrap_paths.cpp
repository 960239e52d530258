// The token rule and transaction folder names.
#include "update/bootstrap_paths.h"

#include <algorithm>
#include <string>

#include "release/check.h"

namespace tarnwhistle::update_core {

// all_of holds for an empty token, so the size test is what refuses it. A 32-character token with
// one 'A' fails the character test.
Status check_token(std::string_view token) {
  const bool lower_hex = std::ranges::all_of(
      token, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  return release::ensure(token.size() == 32 && lower_hex, kTokenRefused);
}

Result<std::filesystem::path> transaction_dir(const update::Context& context,
                                              std::string_view token) {
  TW_TRY(check_token(token));
  // The name is built only after the check, so it holds no separator.
  return context.bootstrap / ("transaction-" + std::string(token));
}

}  // namespace tarnwhistle::update_core
