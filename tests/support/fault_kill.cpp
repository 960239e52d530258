// The fault flavours' definition of the fault points: the process kills itself with SIGKILL at
// the pass through the point that its environment names, so nothing is cleaned up, flushed or
// unwound, as in a power cut of the process.
//
//   TW_FAULT_POINT  the point's name (an enum point by its fault_point_name()); unset: no kill
//   TW_FAULT_HIT    which pass through that point kills, counted from 1 (default 1)
//
// The environment passes on to the processes the program starts, so one name can reach a helper
// or a relaunched program: each process counts its own passes.
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/fault_point.h"

namespace tarnwhistle {
namespace {

struct Armed {
  std::string point;  // empty: no point armed
  long hit = 1;
};

Armed read_environment() {
  Armed armed;
  if (const char* point = std::getenv("TW_FAULT_POINT")) armed.point = point;
  if (const char* hit = std::getenv("TW_FAULT_HIT")) {
    const char* end = hit + std::strlen(hit);
    const auto parsed = std::from_chars(hit, end, armed.hit);
    if (parsed.ec != std::errc{} || parsed.ptr != end || armed.hit < 1) {
      // A misspelt test setting must not pass as a run that never reached its point.
      std::fprintf(stderr, "TW_FAULT_HIT must be a whole number from 1, not \"%s\"\n", hit);
      std::_Exit(125);
    }
  }
  return armed;
}

}  // namespace

void fault_point(std::string_view name) {
  static const Armed armed = read_environment();
  static std::atomic<long> passes{0};
  if (armed.point.empty() || name != armed.point) return;
  if (passes.fetch_add(1) + 1 == armed.hit) std::raise(SIGKILL);
}

void fault_point(FaultPoint point) { fault_point(fault_point_name(point)); }

// The kill flavours end processes; every step they reach does what it does in production.
bool fault_point_fails(std::string_view /*name*/) { return false; }

}  // namespace tarnwhistle
