// The fault points of a test program built with TW_FAULT_SEAM that runs the code under test in
// its own process: kill points pass, and the failing point a test names fails at every pass
// while the FailingStep lives, as on a disk that refuses that step.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnwhistle::testing {

class FailingStep {
 public:
  explicit FailingStep(std::string_view point);
  ~FailingStep();
  FailingStep(const FailingStep&) = delete;
  FailingStep& operator=(const FailingStep&) = delete;

  // How often the point was passed (and failed) so far.
  [[nodiscard]] std::size_t passes() const;
};

}  // namespace tarnwhistle::testing
