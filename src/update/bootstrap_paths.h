// The token rule and the names inside the bootstrap folder that several update steps share.
//
// An update token names one update attempt (its request, transaction folder and acknowledgement):
// 32 lower-case hexadecimal characters. Every token that comes from a file or the command line
// passes check_token before it is used in a name.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"
#include "update/context.h"

namespace tarnwhistle::update_core {

inline constexpr std::string_view kTokenRefused = "Launcher token refused";

// Exactly 32 bytes, each 0-9 or a-f; anything else (upper case, hyphens, braces, another
// length) is "Launcher token refused".
[[nodiscard]] Status check_token(std::string_view token);

// The bootstrap folder joined with "transaction-<token>", after check_token. Looks at nothing on
// disk.
[[nodiscard]] Result<std::filesystem::path> transaction_dir(const update::Context& context,
                                                            std::string_view token);

}  // namespace tarnwhistle::update_core
