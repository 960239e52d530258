// The snapshot the page is shown, behind its own lock, and the wait for its first value.
//
// The first value is the cache load's, which proves every cached picture canonical and takes a
// noticeable time with a full cache; it runs on a thread of its own while the window starts. Until
// it is stored nobody sees any value: a blocking reader (a refresh on its worker thread) waits for
// it, and the page's reader on the main thread leaves a continuation that runs once it is stored,
// so the main loop never blocks and the page's first news snapshot is the cache load's own.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "common/guarded.h"
#include "common/result.h"
#include "news/snapshot.h"

namespace tarnwhistle::news {

class ShownSnapshot {
 public:
  // Waiting for its first value.
  ShownSnapshot() = default;
  // Holding `first` already.
  explicit ShownSnapshot(NewsSnapshot first);

  ShownSnapshot(const ShownSnapshot&) = delete;
  ShownSnapshot& operator=(const ShownSnapshot&) = delete;

  // Stores the first value, then runs every waiting continuation on this thread. Later calls
  // (and calls after abandon()) change nothing.
  void fill(NewsSnapshot first);

  // Marks the snapshot abandoned, as a holder's fatal error while holding its lock would: every
  // later copy() and store() fails. Before the first value (its producer ended by a fatal error)
  // it also lets every waiter go on, so nobody waits for a value that will never come.
  void abandon();

  // Runs `then` once the first value is stored or abandoned: at once on this thread when it is,
  // otherwise on the thread that stores it.
  void when_filled(std::function<void()> then);

  // A copy of the snapshot; "News state unavailable" when abandoned. Blocks until the first value
  // is stored, so only worker threads, or continuations of when_filled(), call it.
  [[nodiscard]] Result<NewsSnapshot> copy();

  // Replaces the snapshot once the first value is stored, and gives a copy of the new one ("News
  // state unavailable" when abandoned; nothing is stored then). Blocks as copy() does.
  [[nodiscard]] Result<NewsSnapshot> store(NewsSnapshot snapshot);

 private:
  void wait_filled();
  // Marks the first value in and runs the continuations left so far.
  void release_waiters();

  Guarded<NewsSnapshot> value_;
  std::mutex mutex_;
  std::condition_variable filled_changed_;
  bool filled_ = false;
  std::vector<std::function<void()>> waiting_;
};

}  // namespace tarnwhistle::news
