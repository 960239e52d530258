// Compact JSON building blocks shared by the record encoder and the system's other JSON writers
// (command answers, snapshots, the Setup report): strings with the one escaping rule of every
// record the launcher writes, and unsigned integers in plain decimal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwhistle::records {

// Appends `text` as a JSON string: `"` and `\` escaped with a reverse solidus; U+0008, U+0009,
// U+000A, U+000C and U+000D as \b \t \n \f \r; other controls below U+0020 as \u00xx in lower
// case; everything else, the solidus and all non-ASCII characters included, as its bytes.
// Gives false, with `out` partly written, when `text` is not well-formed UTF-8.
[[nodiscard]] bool append_json_string(std::string& out, std::string_view text);

// Appends the number in decimal: no sign, no leading zeros, no exponent.
void append_json_unsigned(std::string& out, std::uint64_t value);

}  // namespace tarnwhistle::records
