// The strict reader's scanner. Each refusal carries the byte where it was found: the first byte
// that cannot be accepted for a syntax fault, the end of the text when it runs out, and the
// current position (just after the value, key or bracket read last) for the typed refusals.
#include "records/json_scanner.h"

#include <bitset>
#include <charconv>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "common/utf8.h"

namespace tarnwhistle::records {
namespace {

bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xc0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xe0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (cp & 0x3f));
  }
}

// For a syntactically valid number that a double cannot hold: true when it is too large (a
// refusal), false when it is too small (it reads as zero).
bool beyond_double_range(std::string_view number) {
  std::size_t i = number.front() == '-' ? 1 : 0;
  const std::size_t integer_start = i;
  while (i < number.size() && is_digit(number[i])) {
    ++i;
  }
  // Decimal exponent of the first non-zero digit, before the written exponent.
  long long magnitude = 0;
  if (number[integer_start] != '0') {
    magnitude = static_cast<long long>(i - integer_start) - 1;
  } else {
    long long zeros = 0;
    if (i < number.size() && number[i] == '.') {
      ++i;
      while (i < number.size() && number[i] == '0') {
        ++zeros;
        ++i;
      }
    }
    magnitude = -(zeros + 1);
  }
  const std::size_t e = number.find_first_of("eE");
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::size_t j = e + 1;
    const bool negative = number[j] == '-';
    if (number[j] == '+' || number[j] == '-') {
      ++j;
    }
    // Saturate far beyond any digit count the input guard allows.
    constexpr long long kCap = 1'000'000'000'000LL;
    for (; j < number.size(); ++j) {
      exponent = std::min(kCap, exponent * 10 + (number[j] - '0'));
    }
    if (negative) {
      exponent = -exponent;
    }
  }
  return magnitude + exponent > 0;
}

}  // namespace

struct JsonScanner::Number {
  enum class Kind { kUnsigned, kNegative, kFloat };
  Kind kind = Kind::kUnsigned;
  std::uint64_t unsigned_value = 0;
  std::int64_t negative_value = 0;
  double float_value = 0;
};

JsonError JsonScanner::error_at(std::string message, std::size_t offset) const {
  return JsonError{std::move(message), offset};
}

JsonError JsonScanner::error_here(std::string message) const {
  return error_at(std::move(message), pos_);
}

std::optional<char> JsonScanner::peek_value_start() {
  while (!at_end() && is_white(text_[pos_])) {
    ++pos_;
  }
  if (at_end()) {
    return std::nullopt;
  }
  return text_[pos_];
}

JsonStatus JsonScanner::enter() {
  // The bracket that would use the last unit is refused, so at most 127 levels nest.
  if (--budget_ == 0) {
    return std::unexpected(error_here("recursion limit exceeded"));
  }
  return {};
}

JsonStatus JsonScanner::read_u64(std::uint64_t& out) {
  return read_unsigned(out, std::numeric_limits<std::uint64_t>::max(), "u64");
}

JsonStatus JsonScanner::read_u32(std::uint32_t& out) {
  std::uint64_t wide = 0;
  if (auto status = read_unsigned(wide, std::numeric_limits<std::uint32_t>::max(), "u32");
      !status) {
    return status;
  }
  out = static_cast<std::uint32_t>(wide);
  return {};
}

JsonStatus JsonScanner::read_unsigned(std::uint64_t& out, std::uint64_t max,
                                      std::string_view expectation) {
  const auto next = peek_value_start();
  if (!next) {
    return std::unexpected(error_here("EOF while parsing a value"));
  }
  if (*next != '-' && !is_digit(*next)) {
    return std::unexpected(invalid_type(expectation));
  }
  auto number = scan_number();
  if (!number) {
    return std::unexpected(std::move(number).error());
  }
  switch (number->kind) {
    case Number::Kind::kUnsigned:
      if (number->unsigned_value > max) {
        return std::unexpected(error_here(fmt::format(
            "invalid value: {}, expected {}", describe_unsigned(number->unsigned_value), expectation)));
      }
      out = number->unsigned_value;
      return {};
    case Number::Kind::kNegative:
      return std::unexpected(error_here(fmt::format(
          "invalid value: {}, expected {}", describe_negative(number->negative_value), expectation)));
    case Number::Kind::kFloat:
      break;
  }
  return std::unexpected(error_here(fmt::format(
      "invalid type: {}, expected {}", describe_float(number->float_value), expectation)));
}

JsonStatus JsonScanner::read_bool(bool& out) {
  const auto next = peek_value_start();
  if (!next) {
    return std::unexpected(error_here("EOF while parsing a value"));
  }
  if (*next == 't' || *next == 'f') {
    ++pos_;
    out = *next == 't';
    return scan_literal_rest(out ? "rue" : "alse");
  }
  return std::unexpected(invalid_type("a boolean"));
}

JsonStatus JsonScanner::read_string(std::string& out) {
  const auto next = peek_value_start();
  if (!next) {
    return std::unexpected(error_here("EOF while parsing a value"));
  }
  if (*next != '"') {
    return std::unexpected(invalid_type("a string"));
  }
  ++pos_;
  return scan_string(out);
}

JsonResult<bool> JsonScanner::read_null() {
  const auto next = peek_value_start();
  if (!next || *next != 'n') {
    return false;
  }
  ++pos_;
  if (auto status = scan_literal_rest("ull"); !status) {
    return std::unexpected(std::move(status).error());
  }
  return true;
}

JsonResult<RecordForm> JsonScanner::begin_record(std::string_view record_name) {
  const auto next = peek_value_start();
  if (!next) {
    return std::unexpected(error_here("EOF while parsing a value"));
  }
  if (*next != '{' && *next != '[') {
    return std::unexpected(invalid_type(fmt::format("struct {}", record_name)));
  }
  if (auto status = enter(); !status) {
    return std::unexpected(std::move(status).error());
  }
  ++pos_;
  return *next == '{' ? RecordForm::kObject : RecordForm::kArray;
}

JsonStatus JsonScanner::begin_list() {
  const auto next = peek_value_start();
  if (!next) {
    return std::unexpected(error_here("EOF while parsing a value"));
  }
  if (*next != '[') {
    return std::unexpected(invalid_type("a sequence"));
  }
  if (auto status = enter(); !status) {
    return status;
  }
  ++pos_;
  return {};
}

JsonResult<std::optional<char>> JsonScanner::next_entry(bool first, char close,
                                                       std::string_view eof_inside,
                                                       std::string_view expected_separator) {
  auto next = peek_value_start();
  if (!next) {
    return std::unexpected(error_here(std::string(eof_inside)));
  }
  if (*next == close) {
    return std::optional<char>();
  }
  if (!first) {
    if (*next != ',') {
      return std::unexpected(error_here(std::string(expected_separator)));
    }
    ++pos_;
    next = peek_value_start();
    if (!next) {
      return std::unexpected(error_here("EOF while parsing a value"));
    }
    if (*next == close) {
      return std::unexpected(error_here("trailing comma"));
    }
  }
  return next;
}

JsonResult<std::optional<std::string_view>> JsonScanner::next_key(bool first) {
  const auto start = next_entry(first, '}', "EOF while parsing an object", "expected `,` or `}`");
  if (!start) {
    return std::unexpected(start.error());
  }
  if (!*start) {
    return std::nullopt;
  }
  if (**start != '"') {
    return std::unexpected(error_here("key must be a string"));
  }
  ++pos_;
  if (auto status = scan_string(key_); !status) {
    return std::unexpected(std::move(status).error());
  }
  return std::string_view(key_);
}

JsonStatus JsonScanner::expect_colon() {
  const auto next = peek_value_start();
  if (!next) {
    return std::unexpected(error_here("EOF while parsing an object"));
  }
  if (*next != ':') {
    return std::unexpected(error_here("expected `:`"));
  }
  ++pos_;
  return {};
}

void JsonScanner::end_object() {
  ++pos_;
  ++budget_;
}

JsonResult<bool> JsonScanner::next_element(bool first) {
  const auto start = next_entry(first, ']', "EOF while parsing a list", "expected `,` or `]`");
  if (!start) {
    return std::unexpected(start.error());
  }
  return start->has_value();
}

void JsonScanner::end_list() {
  ++pos_;
  ++budget_;
}

JsonStatus JsonScanner::end_record_array() {
  const auto next = peek_value_start();
  if (!next) {
    return std::unexpected(error_here("EOF while parsing a list"));
  }
  if (*next == ']') {
    end_list();
    return {};
  }
  if (*next == ',') {
    ++pos_;
    const auto after = peek_value_start();
    if (after && *after == ']') {
      return std::unexpected(error_here("trailing comma"));
    }
  }
  return std::unexpected(error_here("trailing characters"));
}

JsonStatus JsonScanner::finish() {
  if (peek_value_start()) {
    return std::unexpected(error_here("trailing characters"));
  }
  return {};
}

JsonError JsonScanner::unknown_field(std::string_view key,
                                     std::span<const std::string_view> fields) const {
  std::string expected;
  if (fields.empty()) {
    return error_here(fmt::format("unknown field `{}`, there are no fields", key));
  }
  if (fields.size() == 1) {
    expected = fmt::format("`{}`", fields[0]);
  } else if (fields.size() == 2) {
    expected = fmt::format("`{}` or `{}`", fields[0], fields[1]);
  } else {
    expected = "one of ";
    for (std::size_t i = 0; i < fields.size(); ++i) {
      expected += fmt::format("{}`{}`", i == 0 ? "" : ", ", fields[i]);
    }
  }
  return error_here(fmt::format("unknown field `{}`, expected {}", key, expected));
}

JsonError JsonScanner::duplicate_field(std::string_view key) const {
  return error_here(fmt::format("duplicate field `{}`", key));
}

JsonError JsonScanner::missing_field(std::string_view key) const {
  return error_here(fmt::format("missing field `{}`", key));
}

JsonError JsonScanner::invalid_length(std::size_t count, std::string_view record_name,
                                      std::size_t fields) const {
  return error_here(fmt::format("invalid length {}, expected struct {} with {} elements", count,
                                record_name, fields));
}

JsonStatus JsonScanner::scan_literal_rest(std::string_view rest) {
  for (const char expected : rest) {
    if (at_end()) {
      return std::unexpected(error_here("EOF while parsing a value"));
    }
    if (text_[pos_++] != expected) {
      return std::unexpected(error_at("expected ident", pos_ - 1));
    }
  }
  return {};
}

JsonStatus JsonScanner::scan_string(std::string& out) {
  // pos_ is just past the opening quote. Runs without escapes are copied whole.
  out.clear();
  std::size_t run = pos_;
  for (;;) {
    if (at_end()) {
      return std::unexpected(error_here("EOF while parsing a string"));
    }
    const auto byte = static_cast<unsigned char>(text_[pos_]);
    if (byte == '"') {
      out.append(text_.substr(run, pos_ - run));
      ++pos_;
      return {};
    }
    if (byte == '\\') {
      out.append(text_.substr(run, pos_ - run));
      ++pos_;
      if (auto status = scan_escape(out); !status) {
        return status;
      }
      run = pos_;
      continue;
    }
    if (byte < 0x20) {
      return std::unexpected(error_here("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (byte < 0x80) {
      ++pos_;
      continue;
    }
    std::size_t fault = 0;
    const std::size_t length = utf8_sequence_length(text_, pos_, &fault);
    if (length == 0) {
      if (fault >= text_.size()) {
        return std::unexpected(error_at("EOF while parsing a string", text_.size()));
      }
      return std::unexpected(error_at("invalid unicode code point", fault));
    }
    pos_ += length;
  }
}

JsonStatus JsonScanner::scan_escape(std::string& out) {
  if (at_end()) {
    return std::unexpected(error_here("EOF while parsing a string"));
  }
  const char c = text_[pos_++];
  switch (c) {
    case '"': out += '"'; return {};
    case '\\': out += '\\'; return {};
    case '/': out += '/'; return {};
    case 'b': out += '\b'; return {};
    case 'f': out += '\f'; return {};
    case 'n': out += '\n'; return {};
    case 'r': out += '\r'; return {};
    case 't': out += '\t'; return {};
    case 'u': break;
    default: return std::unexpected(error_at("invalid escape", pos_ - 1));
  }
  auto first = scan_hex4();
  if (!first) {
    return std::unexpected(std::move(first).error());
  }
  std::uint32_t cp = *first;
  if (cp >= 0xdc00 && cp <= 0xdfff) {
    return std::unexpected(error_at("lone leading surrogate in hex escape", pos_ - 1));
  }
  if (cp >= 0xd800 && cp <= 0xdbff) {
    // A leading surrogate must be followed at once by the \u escape of a trailing one.
    for (const char expected : std::string_view("\\u")) {
      if (at_end()) {
        return std::unexpected(error_here("EOF while parsing a string"));
      }
      if (text_[pos_] != expected) {
        return std::unexpected(error_here("unexpected end of hex escape"));
      }
      ++pos_;
    }
    auto second = scan_hex4();
    if (!second) {
      return std::unexpected(std::move(second).error());
    }
    if (*second < 0xdc00 || *second > 0xdfff) {
      return std::unexpected(error_at("lone leading surrogate in hex escape", pos_ - 1));
    }
    cp = 0x10000 + ((cp - 0xd800) << 10) + (*second - 0xdc00);
  }
  append_code_point(out, cp);
  return {};
}

JsonResult<std::uint16_t> JsonScanner::scan_hex4() {
  // Digit by digit, so that a bad digit before the end of the text is the fault reported.
  std::uint16_t value = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_end()) {
      return std::unexpected(error_here("EOF while parsing a string"));
    }
    const int digit = hex_value(text_[pos_]);
    if (digit < 0) {
      return std::unexpected(error_here("invalid escape"));
    }
    ++pos_;
    value = static_cast<std::uint16_t>((value << 4) | digit);
  }
  return value;
}

JsonResult<JsonScanner::Number> JsonScanner::scan_number() {
  // pos_ is at a '-' or a digit.
  const std::size_t start = pos_;
  const bool negative = text_[pos_] == '-';
  if (negative) {
    ++pos_;
  }
  if (at_end()) {
    return std::unexpected(error_here("EOF while parsing a value"));
  }
  const char lead = text_[pos_++];
  if (lead == '0') {
    if (!at_end() && is_digit(text_[pos_])) {
      return std::unexpected(error_here("invalid number"));
    }
  } else if (is_digit(lead)) {
    while (!at_end() && is_digit(text_[pos_])) {
      ++pos_;
    }
  } else {
    return std::unexpected(error_at("invalid number", pos_ - 1));
  }
  const std::size_t integer_end = pos_;
  bool real = false;
  if (!at_end() && text_[pos_] == '.') {
    ++pos_;
    const std::size_t fraction_start = pos_;
    while (!at_end() && is_digit(text_[pos_])) {
      ++pos_;
    }
    if (pos_ == fraction_start) {
      return std::unexpected(error_here(at_end() ? "EOF while parsing a value" : "invalid number"));
    }
    real = true;
  }
  if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) {
      ++pos_;
    }
    if (at_end()) {
      return std::unexpected(error_here("EOF while parsing a value"));
    }
    if (!is_digit(text_[pos_++])) {
      return std::unexpected(error_at("invalid number", pos_ - 1));
    }
    while (!at_end() && is_digit(text_[pos_])) {
      ++pos_;
    }
    real = true;
  }

  Number number;
  const std::string_view token = text_.substr(start, pos_ - start);
  if (!real) {
    const char* digits = text_.data() + start + (negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    if (std::from_chars(digits, text_.data() + integer_end, magnitude).ec == std::errc()) {
      constexpr std::uint64_t kNegativeLimit = std::uint64_t{1} << 63;
      if (!negative) {
        number.unsigned_value = magnitude;
        return number;
      }
      // -0 and integers below the signed 64-bit range are floating-point numbers.
      if (magnitude != 0 && magnitude <= kNegativeLimit) {
        number.kind = Number::Kind::kNegative;
        number.negative_value = magnitude == kNegativeLimit
                                    ? std::numeric_limits<std::int64_t>::min()
                                    : -static_cast<std::int64_t>(magnitude);
        return number;
      }
      number.kind = Number::Kind::kFloat;
      number.float_value = -static_cast<double>(magnitude);
      return number;
    }
  }
  number.kind = Number::Kind::kFloat;
  const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), number.float_value);
  if (ec == std::errc::result_out_of_range) {
    if (beyond_double_range(token)) {
      return std::unexpected(error_at("number out of range", pos_ - 1));
    }
    number.float_value = negative ? -0.0 : 0.0;
  }
  (void)end;
  return number;
}

JsonStatus JsonScanner::skip_value() {
  // The open brackets of this value, innermost last; the nesting budget bounds their number.
  std::bitset<kNestingBudget> is_object;
  std::size_t open = 0;
  for (;;) {
    // A value is due.
    const auto next = peek_value_start();
    if (!next) {
      return std::unexpected(error_here("EOF while parsing a value"));
    }
    bool first = false;
    if (*next == '[' || *next == '{') {
      if (auto status = enter(); !status) {
        return status;
      }
      ++pos_;
      is_object[open++] = *next == '{';
      first = true;
    } else {
      JsonStatus status;
      if (*next == '"') {
        ++pos_;
        status = scan_string(key_);
      } else if (*next == '-' || is_digit(*next)) {
        if (auto number = scan_number(); !number) {
          status = std::unexpected(std::move(number).error());
        }
      } else if (*next == 'n' || *next == 't' || *next == 'f') {
        ++pos_;
        status = scan_literal_rest(*next == 'n' ? "ull" : *next == 't' ? "rue" : "alse");
      } else {
        status = std::unexpected(error_here("expected value"));
      }
      if (!status || open == 0) {
        return status;
      }
    }
    // Close what is complete until another value is due.
    for (;;) {
      if (is_object[open - 1]) {
        auto key = next_key(first);
        if (!key) {
          return std::unexpected(std::move(key).error());
        }
        if (*key) {
          if (auto status = expect_colon(); !status) {
            return status;
          }
          break;
        }
      } else {
        auto more = next_element(first);
        if (!more) {
          return std::unexpected(std::move(more).error());
        }
        if (*more) {
          break;
        }
      }
      end_list();  // the closing bracket of either kind
      if (--open == 0) {
        return {};
      }
      first = false;
    }
  }
}

JsonError JsonScanner::invalid_type(std::string_view expectation) {
  // The value starts at pos_ (white space already skipped); it is read whole so that a fault
  // inside it comes first and the refusal is placed after it.
  const char c = text_[pos_];
  std::string found;
  if (c == 'n' || c == 't' || c == 'f') {
    ++pos_;
    if (auto status = scan_literal_rest(c == 'n' ? "ull" : c == 't' ? "rue" : "alse"); !status) {
      return std::move(status).error();
    }
    found = c == 'n' ? "null" : c == 't' ? "boolean `true`" : "boolean `false`";
  } else if (c == '-' || is_digit(c)) {
    auto number = scan_number();
    if (!number) {
      return std::move(number).error();
    }
    switch (number->kind) {
      case Number::Kind::kUnsigned: found = describe_unsigned(number->unsigned_value); break;
      case Number::Kind::kNegative: found = describe_negative(number->negative_value); break;
      case Number::Kind::kFloat: found = describe_float(number->float_value); break;
    }
  } else if (c == '"') {
    ++pos_;
    std::string text;
    if (auto status = scan_string(text); !status) {
      return std::move(status).error();
    }
    found = describe_string(text);
  } else if (c == '[' || c == '{') {
    if (auto status = skip_value(); !status) {
      return std::move(status).error();
    }
    found = c == '[' ? "sequence" : "map";
  } else {
    return error_here("expected value");
  }
  return error_here(fmt::format("invalid type: {}, expected {}", found, expectation));
}

}  // namespace tarnwhistle::records
