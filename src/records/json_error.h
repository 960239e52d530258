// A refusal of the strict record reader: its message and the byte where it was found, turned
// into the final text "{message} at line {L} column {C}" only when it leaves the reader. Also the
// descriptions of found values that the type and value refusals quote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace tarnwhistle::records {

struct JsonError {
  std::string message;
  // Index of the byte at which the fault was found; the text's length for its end.
  std::size_t offset = 0;
};

template <class T>
using JsonResult = std::expected<T, JsonError>;
using JsonStatus = JsonResult<void>;

// "{message} at line {L} column {C}". L is 1 plus the line feeds before the fault; C counts
// bytes from the start of that line, the first being 1, up to the fault's byte, or up to the
// last byte of the text when the fault is its end.
[[nodiscard]] std::string describe_json_error(std::string_view text, const JsonError& error);

// How a found value is named inside "invalid type" and "invalid value" refusals.
[[nodiscard]] std::string describe_unsigned(std::uint64_t value);         // integer `5`
[[nodiscard]] std::string describe_negative(std::int64_t value);          // integer `-1`
[[nodiscard]] std::string describe_float(double value);                   // floating point `1.0`
// string "1": quotes, backslashes and every control character (C0, DEL, C1) escaped.
[[nodiscard]] std::string describe_string(std::string_view text);

// The shortest decimal form of a finite double that reads back the same, never in exponent
// notation, a whole number written with ".0" ("1.0", "-0.0", "0.0001", "1e21" as digits).
[[nodiscard]] std::string float_text(double value);

}  // namespace tarnwhistle::records
