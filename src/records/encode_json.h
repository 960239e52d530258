// The compact record encoder: one record as one JSON object, its fields in declared order from
// the record descriptor (records/record.h), no white space, every key always written and null
// for an absent optional value. The same record always encodes to the same bytes, and the strict
// reader reads them back into an equal record.
#pragma once

#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "common/result.h"
#include "records/json_writer.h"
#include "records/field_traits.h"
#include "records/record.h"

namespace tarnwhistle::records {

namespace detail {

template <Record R>
bool write_record(std::string& out, const R& record);

template <class T>
bool write_value(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, std::uint64_t> || std::is_same_v<T, std::uint32_t>) {
    append_json_unsigned(out, value);
    return true;
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
    return true;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return append_json_string(out, value);
  } else if constexpr (IsOptional<T>::value) {
    if (!value) {
      out += "null";
      return true;
    }
    return write_value(out, *value);
  } else if constexpr (IsVector<T>::value) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i != 0) {
        out += ',';
      }
      if (!write_value(out, value[i])) {
        return false;
      }
    }
    out += ']';
    return true;
  } else if constexpr (Record<T>) {
    return write_record(out, value);
  } else {
    static_assert(kUnsupportedKind<T>, "unsupported record field kind");
  }
}

template <Record R>
bool write_record(std::string& out, const R& record) {
  out += '{';
  bool ok = true;
  bool first = true;
  const auto write_field = [&](const auto& field) {
    if (!ok) {
      return;
    }
    if (!first) {
      out += ',';
    }
    first = false;
    ok = append_json_string(out, field.key);
    out += ':';
    ok = ok && write_value(out, record.*(field.member));
  };
  std::apply([&](const auto&... field) { (write_field(field), ...); }, R::fields());
  out += '}';
  return ok;
}

}  // namespace detail

// The encoded record, or "Record text is not UTF-8" when a text field holds bytes that are not
// well-formed UTF-8 (such a record could not be read back, so it is never written).
template <Record R>
[[nodiscard]] Result<std::string> encode_json(const R& record) {
  std::string out;
  out.reserve(128);
  if (!detail::write_record(out, record)) {
    return fail("Record text is not UTF-8");
  }
  return out;
}

}  // namespace tarnwhistle::records
