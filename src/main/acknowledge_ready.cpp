#include "main/acknowledge_ready.h"

#include <functional>

#include "launch/executable_path.h"
#include "platform/environment.h"
#include "platform/process.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"
#include "update/bootstrap_paths.h"
#include "update/executable_hash.h"
#include "update/helper_bundle.h"
#include "update/launcher_target.h"
#include "update/private_entry.h"
#include "update/publication.h"
#include "update/transaction.h"
#include "update_core/records.h"
#include "update_core/write_json_atomic.h"
#include "update_windows/process_identity.h"

namespace tarnwhistle::main {
namespace {

constexpr std::uint64_t kPublicationMaxBytes = 4096;
constexpr std::uint64_t kSignatureMaxBytes = 256;

// Where the executables are hashed: the held digests, once whatever filled them has ended.
using DigestsWhenReady = std::function<update_core::HeldDigests&()>;

// Step 2: the helper records this process's identity just after creating it; start-up has
// normally seen it already, so the first pass mostly ends the wait.
Status wait_for_launch_identity(const update::Context& context, std::uint32_t own_pid,
                                const AcknowledgeLimits& limits, const Clock& clock) {
  const auto started = clock.now();
  while (true) {
    TW_ASSIGN_OR_RETURN(const update::Transaction transaction,
                        update_core::read_transaction(context, clock));
    if (transaction.launch_pid == own_pid) {
      return {};
    }
    if (clock.now() - started >= limits.identity_wait) {
      return fail("Launcher acknowledgement identity registration timeout");
    }
    clock.sleep_for(limits.identity_poll);
  }
}

// Steps 2 to 10: every check, then the own helper bundle; the acknowledgement to write.
Result<update::Ack> check_ready(const update::Context& context, const std::string& token,
                                const AcknowledgeLimits& limits, const Clock& clock,
                                const DigestsWhenReady& digests_when_ready) {
  const auto own_pid = platform::current_process_id();
  TW_TRY(wait_for_launch_identity(context, own_pid, limits, clock));
  TW_TRY(update_core::check_token(token));

  TW_ASSIGN_OR_RETURN(const update::Transaction transaction,
                      update_core::read_transaction(context, clock));
  TW_ASSIGN_OR_RETURN(const std::filesystem::path target,
                      update_core::launcher_target(context, transaction.target));
  const auto own = platform::current_executable_path();
  if (!own) {
    return fail("Launcher image unavailable");
  }
  TW_TRY(launch::check_executable_path(*own, target));
  TW_TRY(release::ensure(transaction.token == token, "Launcher acknowledgement token mismatch"));
  TW_ASSIGN_OR_RETURN(const update::ProcessIdentity identity,
                      update_windows::current_process_identity(target));
  TW_TRY(release::ensure(transaction.launch_pid == identity.pid &&
                             transaction.launch_start == identity.start,
                         "Launcher acknowledgement process mismatch"));

  TW_ASSIGN_OR_RETURN(const std::filesystem::path folder,
                      update_core::transaction_dir(context, transaction.token));
  TW_TRY(update_core::refuse_shared_in_folder(folder / "launcher.json"));
  TW_TRY(update_core::refuse_shared_in_folder(folder / "launcher.sig"));
  TW_ASSIGN_OR_RETURN(const std::string publication,
                      safe_fs::read_bounded(folder / "launcher.json", kPublicationMaxBytes));
  TW_ASSIGN_OR_RETURN(const std::string signature,
                      safe_fs::read_bounded(folder / "launcher.sig", kSignatureMaxBytes));
  TW_ASSIGN_OR_RETURN(const update::Manifest manifest,
                      update_core::verify_publication(context, publication, signature,
                                                      update_core::HistoricalKeys::kAllowed));
  constexpr std::string_view kBuildMismatch = "Launcher acknowledged executable/version mismatch";
  // The target is hashed only once the versions agree.
  TW_TRY(release::ensure(manifest.version == context.config.update.version, kBuildMismatch));
  update_core::HeldDigests& digests = digests_when_ready();
  TW_ASSIGN_OR_RETURN(const std::string digest, digests.sha256(target));
  TW_TRY(release::ensure(digest == manifest.sha256, kBuildMismatch));

  TW_ASSIGN_OR_RETURN(std::string bundle,
                      update_core::install_helper_bundle(context, target, &digests));
  return update::Ack{
      .format = 1,
      .token = token,
      .version = manifest.version,
      .sha256 = manifest.sha256,
      .pid = identity.pid,
      .start = identity.start,
      .bundle = std::move(bundle),
  };
}

}  // namespace

Status acknowledge_launcher_ready_task(const update::Context& context,
                                       const std::optional<std::string>& token,
                                       const AcknowledgeLimits& limits, const Clock& clock,
                                       update_core::ReadyProof* proof) {
  if (!token) {
    return {};
  }
  update_core::HeldDigests own_digests;
  const DigestsWhenReady digests = [proof, &own_digests]() -> update_core::HeldDigests& {
    return proof != nullptr ? proof->digests() : own_digests;
  };
  TW_ASSIGN_OR_RETURN(const update::Ack ack, check_ready(context, *token, limits, clock, digests));
  return update_core::write_json_atomic(context.bootstrap / ("ack-" + *token + ".json"), ack, clock);
}

Status prove_launcher_ready_early(const update::Context& context,
                                  const std::optional<std::string>& token,
                                  update_core::HeldDigests& digests,
                                  const AcknowledgeLimits& limits, const Clock& clock) {
  if (!token) {
    return {};
  }
  TW_ASSIGN_OR_RETURN(const update::Ack ack,
                      check_ready(context, *token, limits, clock,
                                  [&digests]() -> update_core::HeldDigests& { return digests; }));
  // The acknowledgement's step 10 hashes the helper copy again; have it held too.
  TW_TRY(digests.sha256(context.bootstrap / ack.bundle / update_core::kHelperFileName));
  return {};
}

std::shared_ptr<update_core::ReadyProof> begin_ready_proof(
    const update::Context& context, const std::optional<std::string>& token,
    const update_core::ReadyProof::StartThread& start) {
  if (!token) {
    return nullptr;
  }
  return update_core::ReadyProof::begin(
      [context, token](update_core::HeldDigests& digests) {
        (void)prove_launcher_ready_early(context, token, digests);
      },
      start);
}

}  // namespace tarnwhistle::main
