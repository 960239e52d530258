#include "update/ready_proof.h"

#include <utility>

namespace tarnwhistle::update_core {

std::shared_ptr<ReadyProof> ReadyProof::begin(Work work, const StartThread& start) {
  auto proof = std::make_shared<ReadyProof>();
  auto ended = std::make_shared<std::promise<void>>();
  proof->early_ = ended->get_future().share();
  // The thread keeps the proof alive while it fills it; the promise ends the wait however the
  // work ends.
  const Status started = start([proof, ended, work = std::move(work)] {
    try {
      work(proof->digests_);
    } catch (...) {
      // Dropped: the acknowledgement does the work again and meets the fault itself.
    }
    ended->set_value();
  });
  if (!started) {
    ended->set_value();
  }
  return proof;
}

HeldDigests& ReadyProof::digests() {
  early_.wait();
  return digests_;
}

}  // namespace tarnwhistle::update_core
