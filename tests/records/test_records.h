// Small record types that exercise every field kind of the record descriptors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/record.h"

namespace tarnwhistle::records::testing {

// The shape of the active pointer: the reader's examples are written against it.
struct Pointer {
  std::uint64_t format = 0;
  std::string bundle;
  std::string target;

  static constexpr std::string_view kRecordName = "Pointer";
  static constexpr auto fields() {
    return std::tuple{field("format", &Pointer::format), field("bundle", &Pointer::bundle),
                      field("target", &Pointer::target)};
  }
  friend bool operator==(const Pointer&, const Pointer&) = default;
};

// Two fields, a u32, a bool and an optional key that may be left out.
struct Probe {
  std::uint32_t pid = 0;
  bool ok = false;
  std::optional<std::string> selected;
  std::optional<std::uint64_t> total;

  static constexpr std::string_view kRecordName = "Probe";
  static constexpr auto fields() {
    return std::tuple{field("pid", &Probe::pid), field("ok", &Probe::ok),
                      field("selected", &Probe::selected, Presence::kMayBeAbsent),
                      field("total", &Probe::total)};
  }
  friend bool operator==(const Probe&, const Probe&) = default;
};

struct Pair {
  std::string a;
  std::string b;

  static constexpr std::string_view kRecordName = "Pair";
  static constexpr auto fields() { return std::tuple{field("a", &Pair::a), field("b", &Pair::b)}; }
  friend bool operator==(const Pair&, const Pair&) = default;
};

// Nested records, a list of records and a list of texts.
struct Catalog {
  Pair head;
  std::vector<Pair> items;
  std::vector<std::string> tags;
  std::optional<std::uint32_t> limit;

  static constexpr std::string_view kRecordName = "Catalog";
  static constexpr auto fields() {
    return std::tuple{field("head", &Catalog::head), field("items", &Catalog::items),
                      field("tags", &Catalog::tags), field("limit", &Catalog::limit)};
  }
  friend bool operator==(const Catalog&, const Catalog&) = default;
};

}  // namespace tarnwhistle::records::testing
