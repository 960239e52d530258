#include "fault_plan.h"

#include <csignal>
#include <utility>

namespace tarnwhistle {
namespace {

struct Plan {
  std::string point;  // empty: nothing armed
  int occurrence = 0;
  int seen = 0;
};

Plan& plan() {
  static Plan armed;
  return armed;
}

}  // namespace

namespace testing {

std::optional<std::string> parse_fault_point(std::string_view name) {
  for (int value = 0; value <= static_cast<int>(FaultPoint::kStagingManifest); ++value) {
    const auto point = static_cast<FaultPoint>(value);
    if (fault_point_name(point) == name) return std::string(name);
  }
  const auto dot = name.find('.');
  if (dot != std::string_view::npos && dot > 0 && dot + 1 < name.size()) {
    return std::string(name);
  }
  return std::nullopt;
}

void arm_fault(std::string name, int occurrence) { plan() = Plan{std::move(name), occurrence, 0}; }

}  // namespace testing

void fault_point(std::string_view name) {
  Plan& armed = plan();
  if (!armed.point.empty() && armed.point == name && ++armed.seen == armed.occurrence) {
    std::raise(SIGKILL);
  }
}

void fault_point(FaultPoint point) { fault_point(fault_point_name(point)); }

// The crash child ends processes; every step it reaches does what it does in production.
bool fault_point_fails(std::string_view /*name*/) { return false; }

}  // namespace tarnwhistle
