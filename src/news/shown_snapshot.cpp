// The shown snapshot and the wait for its first value.
#include "news/shown_snapshot.h"

#include <utility>

namespace tarnwhistle::news {

namespace {
constexpr std::string_view kStateUnavailable = "News state unavailable";
}  // namespace

ShownSnapshot::ShownSnapshot(NewsSnapshot first) : value_(std::move(first)), filled_(true) {}

void ShownSnapshot::fill(NewsSnapshot first) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (filled_) {
      return;
    }
    if (auto access = value_.lock()) {
      **access = std::move(first);
    }
  }
  release_waiters();
}

void ShownSnapshot::abandon() {
  value_.poison();
  release_waiters();
}

void ShownSnapshot::release_waiters() {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (filled_) {
      return;
    }
    filled_ = true;
    ready.swap(waiting_);
  }
  filled_changed_.notify_all();
  for (const auto& then : ready) {
    // The storing thread is often the cache load's own, where nothing would catch a failure: a
    // continuation that ends by a fatal error is dropped, and the others still run.
    try {
      then();
    } catch (...) {
    }
  }
}

void ShownSnapshot::when_filled(std::function<void()> then) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!filled_) {
      waiting_.push_back(std::move(then));
      return;
    }
  }
  then();
}

void ShownSnapshot::wait_filled() {
  std::unique_lock<std::mutex> held(mutex_);
  filled_changed_.wait(held, [this] { return filled_; });
}

Result<NewsSnapshot> ShownSnapshot::copy() {
  wait_filled();
  auto access = value_.lock();
  if (!access) {
    return fail(kStateUnavailable);
  }
  return **access;
}

Result<NewsSnapshot> ShownSnapshot::store(NewsSnapshot snapshot) {
  wait_filled();
  NewsSnapshot copy = snapshot;
  auto access = value_.lock();
  if (!access) {
    return fail(kStateUnavailable);
  }
  **access = std::move(snapshot);
  return copy;
}

}  // namespace tarnwhistle::news
