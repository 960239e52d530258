// The in-process definitions of the fault points (see failing_step.h). Single-threaded use.
#include "failing_step.h"

#include <string>

#include "common/fault_point.h"

namespace tarnwhistle {
namespace {

std::string armed;  // empty: no point fails
std::size_t failed_passes = 0;

}  // namespace

void fault_point(std::string_view /*name*/) {}

void fault_point(FaultPoint /*point*/) {}

bool fault_point_fails(std::string_view name) {
  if (armed.empty() || name != armed) {
    return false;
  }
  ++failed_passes;
  return true;
}

namespace testing {

FailingStep::FailingStep(std::string_view point) {
  armed = std::string(point);
  failed_passes = 0;
}

FailingStep::~FailingStep() { armed.clear(); }

std::size_t FailingStep::passes() const { return failed_passes; }

}  // namespace testing
}  // namespace tarnwhistle
