#include "fault_plan.h"

#include <csignal>

namespace tarnwhistle {
namespace {

struct Plan {
  std::optional<FaultPoint> point;
  int occurrence = 0;
  int seen = 0;
};

Plan& plan() {
  static Plan armed;
  return armed;
}

}  // namespace

namespace testing {

std::optional<FaultPoint> parse_fault_point(std::string_view name) {
  for (int value = 0; value <= static_cast<int>(FaultPoint::kStagingManifest); ++value) {
    const auto point = static_cast<FaultPoint>(value);
    if (fault_point_name(point) == name) return point;
  }
  return std::nullopt;
}

void arm_fault(FaultPoint point, int occurrence) { plan() = Plan{point, occurrence, 0}; }

}  // namespace testing

void fault_point(FaultPoint point) {
  Plan& armed = plan();
  if (armed.point == point && ++armed.seen == armed.occurrence) {
    std::raise(SIGKILL);
  }
}

}  // namespace tarnwhistle
