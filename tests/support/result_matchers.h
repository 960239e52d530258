// GoogleTest helpers for Result values: the error text is the contract, so tests compare it
// exactly.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/result.h"

namespace tarnwhistle::testing {

// Matches a Result that holds a value.
MATCHER(Succeeded, "succeeds") {
  if (arg.has_value()) {
    return true;
  }
  *result_listener << "failed with \"" << arg.error() << "\"";
  return false;
}

// Matches a Result that failed with exactly `text`.
MATCHER_P(FailedWith, text, "fails with \"" + std::string(text) + "\"") {
  if (arg.has_value()) {
    *result_listener << "succeeded";
    return false;
  }
  if (arg.error() == std::string(text)) {
    return true;
  }
  *result_listener << "failed with \"" << arg.error() << "\"";
  return false;
}

// Matches a Result that failed with a text that starts with `prefix`.
MATCHER_P(FailedStartingWith, prefix, "fails with a text starting \"" + std::string(prefix) + "\"") {
  if (arg.has_value()) {
    *result_listener << "succeeded";
    return false;
  }
  if (arg.error().rfind(std::string(prefix), 0) == 0) {
    return true;
  }
  *result_listener << "failed with \"" << arg.error() << "\"";
  return false;
}

}  // namespace tarnwhistle::testing
