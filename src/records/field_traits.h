// Compile-time facts about record field kinds, shared by the strict reader and the encoder.
#pragma once

#include <optional>
#include <type_traits>
#include <vector>

#include "records/record.h"

namespace tarnwhistle::records::detail {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class F>
struct FieldValue;
template <class R, class T>
struct FieldValue<Field<R, T>> {
  using type = T;
};

template <class>
inline constexpr bool kUnsupportedKind = false;

}  // namespace tarnwhistle::records::detail
