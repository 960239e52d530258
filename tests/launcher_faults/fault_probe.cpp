// A fault-flavour program that passes the points named on its command line in order, printing
// each name just before its point, so a test sees where the kill came.
#include <cstdio>
#include <string_view>

#include "common/fault_point.h"

namespace {

// An argument "game:<name>" passes the enum point of that name.
void pass(std::string_view arg) {
  constexpr std::string_view kEnum = "game:";
  if (!arg.starts_with(kEnum)) {
    tarnwhistle::fault_point(arg);
    return;
  }
  arg.remove_prefix(kEnum.size());
  for (int value = 0; value <= static_cast<int>(tarnwhistle::FaultPoint::kStagingManifest);
       ++value) {
    const auto point = static_cast<tarnwhistle::FaultPoint>(value);
    if (tarnwhistle::fault_point_name(point) == arg) tarnwhistle::fault_point(point);
  }
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::printf("%s\n", argv[i]);
    std::fflush(stdout);
    pass(argv[i]);
  }
  return 0;
}
