// The relaunched launcher's proof of its own build, begun as soon as its update engine exists, so
// that the costly part (hashing its executable, verifying the stored publication and, when both
// name this build, installing its helper bundle) runs while the window starts instead of after
// the page asks for the acknowledgement.
//
//   engine built -> early run on a thread of its own (the acknowledgement's steps without its
//   write) -> digests held
//   page asks -> acknowledgement: every step again, in order; before hashing it waits for the
//   early run and takes the held digests
//
// The early run changes nothing the acknowledgement would not: it writes no acknowledgement and
// installs the helper bundle only after every check before it has passed. Its own failures are
// dropped; the acknowledgement meets them again and answers with them.
#pragma once

#include <functional>
#include <future>
#include <memory>

#include "update/held_digests.h"

namespace tarnwhistle::update_core {

class ReadyProof {
 public:
  // The early run: the acknowledgement's work, filling `digests`.
  using Work = std::function<void(HeldDigests& digests)>;
  // Starts a thread that runs the work.
  using StartThread = std::function<Status(std::function<void()> body)>;

  // Begins `work` on a thread from `start`. When no thread can start, nothing runs early and
  // digests() answers at once with an empty store.
  [[nodiscard]] static std::shared_ptr<ReadyProof> begin(Work work, const StartThread& start);

  // Waits until the early run has ended (a failure or an exception of it included) and gives
  // the digests it held; they also serve every later call.
  [[nodiscard]] HeldDigests& digests();

 private:
  HeldDigests digests_;
  std::shared_future<void> early_;
};

}  // namespace tarnwhistle::update_core
