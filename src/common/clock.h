// The injectable clock: every time limit and polling interval reads time and sleeps through
// it, so tests drive time by hand instead of sleeping for real seconds.
#pragma once

#include <chrono>

namespace tarnwhistle {

class Clock {
 public:
  using Steady = std::chrono::steady_clock;
  using System = std::chrono::system_clock;

  virtual ~Clock() = default;
  // Monotonic time, for deadlines and time-outs.
  [[nodiscard]] virtual Steady::time_point now() const = 0;
  // Wall-clock time, for records that carry dates.
  [[nodiscard]] virtual System::time_point system_now() const = 0;
  // Blocks the calling thread for about `duration`.
  virtual void sleep_for(Steady::duration duration) const = 0;

  // The real clock of the process.
  [[nodiscard]] static const Clock& real();
};

}  // namespace tarnwhistle
