// The relaunched launcher's proof that it runs: ack-<token>.json in the bootstrap folder, written
// once this process is shown to be the one the update helper started, from the launcher target,
// with exactly the accepted publication's version and bytes.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "common/clock.h"
#include "common/result.h"
#include "update/context.h"
#include "update/ready_proof.h"

namespace tarnwhistle::main {

struct AcknowledgeLimits {
  // How long the helper may take to record this process as the one it started.
  std::chrono::seconds identity_wait{5};
  std::chrono::milliseconds identity_poll{50};
};

// Success at once, touching nothing, without an update token. Otherwise the checks in order,
// the first failure being the result and nothing being written: the transaction's launch_pid
// names this process within 5 s ("Launcher acknowledgement identity registration timeout";
// read_transaction's texts at once), the token ("Launcher token refused"), the transaction's
// target (launcher_target's texts), the running executable is the target ("Launcher image
// unavailable", "Client executable mismatch"), the transaction's token ("Launcher
// acknowledgement token mismatch"), this process's identity ("Launcher acknowledgement process
// mismatch"), the stored publication (its folder and files the user's own, else "Bootstrap entry
// open to other users refused"; bounded reads, verify_publication with historical keys),
// its version and then the target's SHA-256 ("Launcher acknowledged executable/version
// mismatch"), the own helper bundle; then ack-<token>.json is written atomically.
// With `proof`, the executables are hashed through its held digests, once its early run has
// ended; the answers are the same.
[[nodiscard]] Status acknowledge_launcher_ready_task(const update::Context& context,
                                                     const std::optional<std::string>& token,
                                                     const AcknowledgeLimits& limits = {},
                                                     const Clock& clock = Clock::real(),
                                                     update_core::ReadyProof* proof = nullptr);

// The early run of the task while the window starts: the same steps without the acknowledgement
// (a helper bundle is installed only once every check before it has passed), the executables
// hashed into `digests`, the bundle's helper copy last, so that the acknowledgement reads none
// of them again.
[[nodiscard]] Status prove_launcher_ready_early(const update::Context& context,
                                                const std::optional<std::string>& token,
                                                update_core::HeldDigests& digests,
                                                const AcknowledgeLimits& limits = {},
                                                const Clock& clock = Clock::real());

// Begins the early run on a thread from `start` for a launcher relaunched with an update token;
// none for any other start.
[[nodiscard]] std::shared_ptr<update_core::ReadyProof> begin_ready_proof(
    const update::Context& context, const std::optional<std::string>& token,
    const update_core::ReadyProof::StartThread& start);

}  // namespace tarnwhistle::main
