#include "common/clock.h"

#include <thread>

namespace tarnwhistle {
namespace {

class RealClock final : public Clock {
 public:
  Steady::time_point now() const override { return Steady::now(); }
  System::time_point system_now() const override { return System::now(); }
  void sleep_for(Steady::duration duration) const override {
    std::this_thread::sleep_for(duration);
  }
};

}  // namespace

const Clock& Clock::real() {
  static const RealClock clock;
  return clock;
}

}  // namespace tarnwhistle
