// Result types and the early-return helpers that every module uses.
//
// A fallible operation gives `Result<T>`: the value, or the fixed English error text that names
// what was refused. Wrapping adds an outer text around the cause ("Filesystem refused: {}").
#pragma once

#include <cstdlib>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace tarnwhistle {

template <class T>
using Result = std::expected<T, std::string>;

// A result without a value: success or an error text.
using Status = Result<void>;

// The error side of a Result, made from a fixed text.
[[nodiscard]] inline std::unexpected<std::string> fail(std::string_view text) {
  return std::unexpected<std::string>(std::string(text));
}

// Fills the "{}" of a fixed text with one cause: wrap("Filesystem refused: {}", cause).
[[nodiscard]] inline std::string wrap_text(std::string_view text, std::string_view cause) {
  return fmt::format(fmt::runtime(text), cause);
}

[[nodiscard]] inline std::unexpected<std::string> fail_wrapped(std::string_view text,
                                                               std::string_view cause) {
  return std::unexpected<std::string>(wrap_text(text, cause));
}

// Gives a result's value where failure cannot happen by construction. Aborts loudly otherwise,
// and is easy to grep for.
template <class T>
[[nodiscard]] T cant_fail(Result<T> result) {
  if (!result) {
    std::abort();
  }
  if constexpr (!std::is_void_v<T>) {
    return std::move(*result);
  }
}

}  // namespace tarnwhistle

#define TW_CONCAT_INNER_(a, b) a##b
#define TW_CONCAT_(a, b) TW_CONCAT_INNER_(a, b)

// Returns the error of `expr` from the calling function; otherwise goes on.
#define TW_TRY(expr)                                                   \
  do {                                                                 \
    auto&& tw_try_result_ = (expr);                                    \
    if (!tw_try_result_) {                                             \
      return std::unexpected<std::string>(std::move(tw_try_result_).error()); \
    }                                                                  \
  } while (0)

// Like TW_TRY, but the error becomes the cause inside `text` ("Outer refused: {}").
#define TW_TRY_WRAP(expr, text)                                        \
  do {                                                                 \
    auto&& tw_try_result_ = (expr);                                    \
    if (!tw_try_result_) {                                             \
      return ::tarnwhistle::fail_wrapped((text), tw_try_result_.error()); \
    }                                                                  \
  } while (0)

#define TW_ASSIGN_OR_RETURN_IMPL_(tmp, lhs, expr)                \
  auto tmp = (expr);                                             \
  if (!tmp) {                                                    \
    return std::unexpected<std::string>(std::move(tmp).error()); \
  }                                                              \
  lhs = std::move(*tmp)

// Declares or assigns `lhs` from the value of `expr`, or returns its error.
#define TW_ASSIGN_OR_RETURN(lhs, expr) \
  TW_ASSIGN_OR_RETURN_IMPL_(TW_CONCAT_(tw_assign_result_, __LINE__), lhs, expr)

#define TW_ASSIGN_OR_RETURN_WRAP_IMPL_(tmp, lhs, expr, text)        \
  auto tmp = (expr);                                                \
  if (!tmp) {                                                       \
    return ::tarnwhistle::fail_wrapped((text), tmp.error());        \
  }                                                                 \
  lhs = std::move(*tmp)

// Like TW_ASSIGN_OR_RETURN, with the error wrapped into `text`.
#define TW_ASSIGN_OR_RETURN_WRAP(lhs, expr, text) \
  TW_ASSIGN_OR_RETURN_WRAP_IMPL_(TW_CONCAT_(tw_assign_result_, __LINE__), lhs, expr, text)
