// The byte-level half of the strict record reader: white space, strings, numbers, literals and
// brackets, the nesting budget, and every refusal with the byte where it was found. The typed
// half (records/read_json.h) walks a record descriptor and asks this scanner for each value, so
// the scanner never builds a document tree and reads each value straight into its field.
//
// Refusal texts are the fixed messages of the record format ("EOF while parsing a value",
// "invalid type: string \"1\", expected u64", ...); json_error.h turns one into its final text
// with line and column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "records/json_error.h"

namespace tarnwhistle::records {

// How a record value is written: an object of keys, or an array of the values in declared order.
enum class RecordForm { kObject, kArray };

class JsonScanner {
 public:
  // Arrays and objects nest at most kNestingBudget - 1 levels deep.
  static constexpr int kNestingBudget = 128;

  explicit JsonScanner(std::string_view text) : text_(text) {}

  // Scalars. Each skips white space first; a value of another kind is read whole and refused as
  // "invalid type: {found}, expected {expectation}".
  [[nodiscard]] JsonStatus read_u64(std::uint64_t& out);
  [[nodiscard]] JsonStatus read_u32(std::uint32_t& out);
  [[nodiscard]] JsonStatus read_bool(bool& out);
  [[nodiscard]] JsonStatus read_string(std::string& out);
  // Consumes a `null` and gives true; gives false, consuming nothing, before any other value.
  [[nodiscard]] JsonResult<bool> read_null();

  // Opens a record value: `{` or `[`, each using one unit of the nesting budget. Anything else
  // is refused with the expectation "struct {record_name}".
  [[nodiscard]] JsonResult<RecordForm> begin_record(std::string_view record_name);
  // Opens a list value (`[`), refusing anything else with the expectation "a sequence".
  [[nodiscard]] JsonStatus begin_list();

  // Object walk. Gives the next key, escapes decoded (valid until the next call on the scanner),
  // or nothing when the object closes; the closing `}` is left for end_object().
  [[nodiscard]] JsonResult<std::optional<std::string_view>> next_key(bool first);
  [[nodiscard]] JsonStatus expect_colon();
  void end_object();

  // Array walk. True when another element follows; false when the array closes, leaving the `]`
  // for end_list().
  [[nodiscard]] JsonResult<bool> next_element(bool first);
  void end_list();
  // Closes a record in array form after its last field: a further element is refused.
  [[nodiscard]] JsonStatus end_record_array();

  // Reads a whole value of any kind, arrays and objects included, without recursion.
  [[nodiscard]] JsonStatus skip_value();

  // After the top-level value only white space may follow.
  [[nodiscard]] JsonStatus finish();

  // Refusals found by the typed reader, placed at the current position (just after the key,
  // value or closing bracket that was read last).
  [[nodiscard]] JsonError unknown_field(std::string_view key,
                                        std::span<const std::string_view> fields) const;
  [[nodiscard]] JsonError duplicate_field(std::string_view key) const;
  [[nodiscard]] JsonError missing_field(std::string_view key) const;
  [[nodiscard]] JsonError invalid_length(std::size_t count, std::string_view record_name,
                                         std::size_t fields) const;

 private:
  struct Number;

  [[nodiscard]] JsonStatus read_unsigned(std::uint64_t& out, std::uint64_t max,
                                         std::string_view expectation);
  // Skips white space and gives the next byte, or nothing at the end of the text.
  [[nodiscard]] std::optional<char> peek_value_start();
  [[nodiscard]] JsonStatus enter();
  // The first byte of the next entry of an array or object (after its separating comma), or
  // nothing at the `close` bracket, which is left in place.
  [[nodiscard]] JsonResult<std::optional<char>> next_entry(bool first, char close,
                                                           std::string_view eof_inside,
                                                           std::string_view expected_separator);
  [[nodiscard]] JsonStatus scan_string(std::string& out);
  [[nodiscard]] JsonStatus scan_escape(std::string& out);
  [[nodiscard]] JsonResult<std::uint16_t> scan_hex4();
  [[nodiscard]] JsonResult<Number> scan_number();
  [[nodiscard]] JsonStatus scan_literal_rest(std::string_view rest);
  // Reads the whole value at the current position and gives its refusal as "invalid type", or
  // the syntax fault met while reading it.
  [[nodiscard]] JsonError invalid_type(std::string_view expectation);
  [[nodiscard]] JsonError error_at(std::string message, std::size_t offset) const;
  [[nodiscard]] JsonError error_here(std::string message) const;
  [[nodiscard]] bool at_end() const { return pos_ >= text_.size(); }

  std::string_view text_;
  std::size_t pos_ = 0;
  int budget_ = kNestingBudget;
  std::string key_;
};

}  // namespace tarnwhistle::records
