// Record descriptors: one description per record type drives both the strict reader and the
// compact writer, so the two can never disagree on a key, its order or its kind.
//
// A record type declares its name (used in the reader's error texts: "struct Pointer") and its
// fields in declared order:
//
//   struct Pointer {
//     std::uint64_t format = 0;
//     std::string bundle;
//     std::string target;
//     static constexpr std::string_view kRecordName = "Pointer";
//     static constexpr auto fields() {
//       return std::tuple{records::field("format", &Pointer::format),
//                         records::field("bundle", &Pointer::bundle),
//                         records::field("target", &Pointer::target)};
//     }
//   };
//
// Field kinds: std::uint32_t, std::uint64_t, bool, std::string, std::optional of std::string /
// std::uint32_t / std::uint64_t / a record (the distribution's `fixture`), a nested record,
// std::vector of records and std::vector<std::string>. An optional field's key is required (null
// for none) unless the field is declared Presence::kMayBeAbsent.
#pragma once

#include <concepts>
#include <string_view>
#include <tuple>

namespace tarnwhistle::records {

enum class Presence { kRequired, kMayBeAbsent };

template <class R, class T>
struct Field {
  std::string_view key;
  T R::*member;
  Presence presence = Presence::kRequired;
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view key, T R::*member,
                            Presence presence = Presence::kRequired) {
  return Field<R, T>{key, member, presence};
}

template <class R>
concept Record = requires {
  { R::kRecordName } -> std::convertible_to<std::string_view>;
  R::fields();
};

template <Record R>
constexpr std::size_t field_count() {
  return std::tuple_size_v<decltype(R::fields())>;
}

}  // namespace tarnwhistle::records
