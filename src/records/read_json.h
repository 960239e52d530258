// The typed half of the strict record reader: walks a record descriptor (records/record.h) and
// reads each value straight into its field through the byte scanner, in one pass and without a
// document tree.
//
// A record is an object whose keys are exactly the record's fields, in any order (an unknown or
// repeated key is refused before its value is read; every key is required, optional ones
// included, unless the field is declared Presence::kMayBeAbsent), or an array holding every field
// in declared order. Nested records follow the same rules.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/result.h"
#include "records/field_traits.h"
#include "records/json_scanner.h"
#include "records/record.h"

namespace tarnwhistle::records {

namespace detail {

// The field keys in declared order, for lookups and the "unknown field" refusal.
template <Record R>
constexpr auto field_keys() {
  return std::apply(
      [](auto... field) { return std::array<std::string_view, sizeof...(field)>{field.key...}; },
      R::fields());
}

// Which fields may leave their key out of the object form.
template <Record R>
constexpr auto fields_may_be_absent() {
  return std::apply(
      [](auto... field) {
        return std::array<bool, sizeof...(field)>{(field.presence == Presence::kMayBeAbsent)...};
      },
      R::fields());
}

// Only an optional field can be absent: anything else would be read as a made-up value.
template <Record R>
constexpr bool presence_is_sound() {
  return std::apply(
      [](auto... field) {
        return ((field.presence == Presence::kRequired ||
                 IsOptional<typename FieldValue<decltype(field)>::type>::value) &&
                ...);
      },
      R::fields());
}

template <Record R>
JsonStatus read_record(JsonScanner& scanner, R& record);

template <class T>
JsonStatus read_value(JsonScanner& scanner, T& out) {
  if constexpr (std::is_same_v<T, std::uint64_t>) {
    return scanner.read_u64(out);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return scanner.read_u32(out);
  } else if constexpr (std::is_same_v<T, bool>) {
    return scanner.read_bool(out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return scanner.read_string(out);
  } else if constexpr (IsOptional<T>::value) {
    using Inner = typename T::value_type;
    static_assert(std::is_same_v<Inner, std::string> || std::is_same_v<Inner, std::uint32_t> ||
                      std::is_same_v<Inner, std::uint64_t> || Record<Inner>,
                  "optional fields hold a string, u32, u64 or a record");
    auto is_null = scanner.read_null();
    if (!is_null) {
      return std::unexpected(std::move(is_null).error());
    }
    if (*is_null) {
      out.reset();
      return {};
    }
    Inner inner{};
    if (auto status = read_value(scanner, inner); !status) {
      return status;
    }
    out = std::move(inner);
    return {};
  } else if constexpr (IsVector<T>::value) {
    using Element = typename T::value_type;
    static_assert(Record<Element> || std::is_same_v<Element, std::string>,
                  "lists hold records or strings");
    if (auto status = scanner.begin_list(); !status) {
      return status;
    }
    out.clear();
    for (bool first = true;; first = false) {
      auto more = scanner.next_element(first);
      if (!more) {
        return std::unexpected(std::move(more).error());
      }
      if (!*more) {
        break;
      }
      if (auto status = read_value(scanner, out.emplace_back()); !status) {
        return status;
      }
    }
    scanner.end_list();
    return {};
  } else if constexpr (Record<T>) {
    return read_record(scanner, out);
  } else {
    static_assert(kUnsupportedKind<T>, "unsupported record field kind");
  }
}

// Reads the value of field `index` into the record.
template <Record R, std::size_t... I>
JsonStatus read_field_at(JsonScanner& scanner, R& record, std::size_t index,
                         std::index_sequence<I...>) {
  constexpr auto kFields = R::fields();
  JsonStatus status;
  static_cast<void>(
      ((index == I && (status = read_value(scanner, record.*(std::get<I>(kFields).member)), true)) ||
       ...));
  return status;
}

template <Record R>
JsonStatus read_record(JsonScanner& scanner, R& record) {
  static_assert(presence_is_sound<R>(), "only optional fields may be absent");
  constexpr std::size_t kCount = field_count<R>();
  constexpr auto kKeys = field_keys<R>();
  constexpr auto kIndexes = std::make_index_sequence<kCount>();

  auto form = scanner.begin_record(R::kRecordName);
  if (!form) {
    return std::unexpected(std::move(form).error());
  }
  if (*form == RecordForm::kArray) {
    for (std::size_t i = 0; i < kCount; ++i) {
      auto more = scanner.next_element(i == 0);
      if (!more) {
        return std::unexpected(std::move(more).error());
      }
      if (!*more) {
        scanner.end_list();
        return std::unexpected(scanner.invalid_length(i, R::kRecordName, kCount));
      }
      if (auto status = read_field_at(scanner, record, i, kIndexes); !status) {
        return status;
      }
    }
    return scanner.end_record_array();
  }

  std::bitset<kCount> seen;
  for (bool first = true;; first = false) {
    auto key = scanner.next_key(first);
    if (!key) {
      return std::unexpected(std::move(key).error());
    }
    if (!*key) {
      break;
    }
    std::size_t index = 0;
    while (index < kCount && kKeys[index] != **key) {
      ++index;
    }
    if (index == kCount) {
      return std::unexpected(scanner.unknown_field(**key, kKeys));
    }
    if (seen[index]) {
      return std::unexpected(scanner.duplicate_field(**key));
    }
    seen[index] = true;
    if (auto status = scanner.expect_colon(); !status) {
      return status;
    }
    if (auto status = read_field_at(scanner, record, index, kIndexes); !status) {
      return status;
    }
  }
  scanner.end_object();
  constexpr auto kMayBeAbsent = fields_may_be_absent<R>();
  for (std::size_t i = 0; i < kCount; ++i) {
    if (!seen[i] && !kMayBeAbsent[i]) {
      return std::unexpected(scanner.missing_field(kKeys[i]));
    }
  }
  return {};
}

// One whole text holding a value of type T: the value, then only white space.
template <class T>
Result<T> read_top_level(std::string_view text) {
  JsonScanner scanner(text);
  T value{};
  JsonStatus status = read_value(scanner, value);
  if (status) {
    status = scanner.finish();
  }
  if (!status) {
    return fail(describe_json_error(text, status.error()));
  }
  return value;
}

}  // namespace detail

// Reads one value of type T (a record, a list, a scalar) from the scanner's current position,
// for a record whose reader hands one of its values to a shared reader of that value.
template <class T>
[[nodiscard]] JsonStatus read_json_value(JsonScanner& scanner, T& out) {
  return detail::read_value(scanner, out);
}

// One record of type R from the whole text, or the reader's refusal as
// "{message} at line {L} column {C}". No size or byte-order-mark guard: see
// records/parse_json_record.h for the guarded entry that record files go through.
template <Record R>
[[nodiscard]] Result<R> read_json(std::string_view text) {
  return detail::read_top_level<R>(text);
}

// A whole text holding one JSON list of records of type R (each in object or array form), with
// the same rules and refusals as read_json; anything but a list is refused with the expectation
// "a sequence".
template <Record R>
[[nodiscard]] Result<std::vector<R>> read_json_list(std::string_view text) {
  return detail::read_top_level<std::vector<R>>(text);
}

}  // namespace tarnwhistle::records
