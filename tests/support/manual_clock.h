// A clock that only moves when told to: sleeping advances it at once, so time limits and retry
// loops run in tests without real waiting. A hook runs on every sleep, letting a test change the
// world while the code under test waits (release a lock, write a file). Single-threaded use.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <utility>

#include "common/clock.h"

namespace tarnwhistle::testing {

class ManualClock final : public Clock {
 public:
  [[nodiscard]] Steady::time_point now() const override { return now_; }
  [[nodiscard]] System::time_point system_now() const override { return system_now_; }
  void sleep_for(Steady::duration duration) const override {
    now_ += duration;
    system_now_ += std::chrono::duration_cast<System::duration>(duration);
    ++sleeps_;
    if (on_sleep_) {
      on_sleep_(sleeps_);
    }
  }

  void advance(Steady::duration duration) { now_ += duration; }
  void set_system_now(System::time_point time) { system_now_ = time; }
  // Called after each sleep with the number of sleeps so far.
  void on_sleep(std::function<void(std::size_t)> hook) { on_sleep_ = std::move(hook); }
  [[nodiscard]] std::size_t sleeps() const { return sleeps_; }
  [[nodiscard]] Steady::duration slept() const { return now_ - Steady::time_point{}; }

 private:
  mutable Steady::time_point now_{};
  mutable System::time_point system_now_{};
  mutable std::size_t sleeps_ = 0;
  std::function<void(std::size_t)> on_sleep_;
};

}  // namespace tarnwhistle::testing
