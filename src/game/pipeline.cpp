// The game operation pipeline: the fixed order of stages and steps of one operation. Each step
// either succeeds or ends the run with its text; the first failure wins.
#include "game/pipeline.h"

#include <optional>
#include <string>
#include <utility>

#include "common/fault_point.h"
#include "game/commit_chain.h"
#include "game/commit_writer.h"
#include "game/download.h"
#include "game/hash_file.h"
#include "game/paths.h"
#include "game/status.h"
#include "game/verify_payload.h"
#include "launch/session_archive.h"
#include "launch/session_file.h"
#include "launch/session_rules.h"
#include "platform/random.h"
#include "release/check.h"
#include "release/manifest.h"
#include "release/policy.h"
#include "release/signature.h"
#include "safe_fs/safe_fs.h"
#include "safe_zip/extract.h"

namespace tarnwhistle::game {
namespace {

using release::ensure;
using safe_fs::NewDirectory;

// The lock files, held from the locking stage to the end of the run.
struct RootLocks {
  platform::File operation_lock;
  platform::File client_lock;
};

// A release manifest as downloaded into downloads/<id> and verified against the current trust.
struct FetchedRelease {
  std::string id;
  std::filesystem::path downloads;
  std::string bytes;
  std::string signature;
  std::string digest;  // SHA-256 of `bytes`
  release::Manifest manifest;
};

// Without a client session no acknowledgement may lie in the root: it could only come from a
// client whose start nobody recorded.
Status refuse_unattributed_ack(const Operation& operation) {
  constexpr std::string_view kUnattributed = "Unattributed client ACK; inspection required";
  for (std::string_view name : {"client-ack.json", "client-ack.json.tmp"}) {
    TW_ASSIGN_OR_RETURN(const std::filesystem::path path, game_path(operation, name));
    TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(path));
    TW_TRY(ensure(!exists, kUnattributed));
  }
  return {};
}

// Stage "trust": the policy, the root free of links, a readable session and the root itself.
Status check_trust(Operation& operation) {
  set_stage(operation, stage::kTrust);
  TW_TRY(check_cancelled(operation));
  const Context& context = *operation.context;
  TW_TRY(release::validate_policy(context.trust.config.policy));
  TW_TRY(safe_fs::refuse_reparse(context.root));
  TW_ASSIGN_OR_RETURN(const std::optional<launch::Session> session,
                      launch::read_session(context.root));
  if (!session) {
    TW_TRY(refuse_unattributed_ack(operation));
  }
  return safe_fs::create_directory(context.root, NewDirectory::kMayExist,
                                   platform::FolderAccess::kPrivate);
}

// Stage "locking": both lock files, then the session of the last launch checked against its
// signed release and archived, then the root's four folders.
Result<RootLocks> take_locks(Operation& operation) {
  set_stage(operation, stage::kLocking);
  RootLocks locks;
  TW_ASSIGN_OR_RETURN(const std::filesystem::path operation_path,
                      game_path(operation, "operation.lock"));
  TW_ASSIGN_OR_RETURN(locks.operation_lock, safe_fs::open_lock_file(operation_path));
  TW_ASSIGN_OR_RETURN(const std::filesystem::path client_path, game_path(operation, "client.lock"));
  TW_ASSIGN_OR_RETURN(locks.client_lock, safe_fs::open_lock_file(client_path));

  const std::filesystem::path& root = operation.context->root;
  TW_ASSIGN_OR_RETURN(const std::optional<launch::Session> session, launch::read_session(root));
  if (!session) {
    TW_TRY(refuse_unattributed_ack(operation));
  } else {
    TW_ASSIGN_OR_RETURN(const release::Manifest manifest,
                        read_version_manifest(operation, session->active));
    TW_TRY(launch::check_session_identity(*session, manifest));
    fault_point(FaultPoint::kSessionWrite);
    TW_TRY(launch::archive_session(root, *session));
    fault_point(FaultPoint::kSessionWrite);
  }
  for (std::string_view folder : {"state", "versions", "staging", "downloads"}) {
    TW_ASSIGN_OR_RETURN(const std::filesystem::path path, game_path(operation, folder));
    TW_TRY(safe_fs::create_directory(path, NewDirectory::kMayExist));
  }
  return locks;
}

// Stage "integrity" on an installed version: its payload against its own stored manifest.
Status check_installed(Operation& operation, std::string_view active) {
  set_stage(operation, stage::kIntegrity);
  TW_ASSIGN_OR_RETURN(const std::filesystem::path version, version_dir(operation, active));
  TW_ASSIGN_OR_RETURN(const release::Manifest manifest, read_version_manifest(operation, active));
  return verify_payload(*operation.shared, version / "payload", manifest);
}

// Stages "manifest", "signature" and "validating": the release manifest downloaded into a new
// downloads/<id>, read back from disk, verified against the current trust only and held to the
// replay rule. The available version is set before the rule, so a refused replay still shows it.
Result<FetchedRelease> fetch_release(Operation& operation) {
  const Context& context = *operation.context;
  FetchedRelease fetched;
  TW_ASSIGN_OR_RETURN(fetched.id, platform::new_token());
  TW_ASSIGN_OR_RETURN(fetched.downloads, game_path(operation, "downloads/" + fetched.id));
  TW_TRY(safe_fs::create_directory(fetched.downloads, NewDirectory::kRequired));
  const std::filesystem::path manifest_path = fetched.downloads / "manifest.json";
  const std::filesystem::path signature_path = fetched.downloads / "manifest.sig";

  set_stage(operation, stage::kManifest);
  TW_TRY(download(operation, context.trust.config.manifest_url, manifest_path,
                  DownloadSize{release::kManifestMaxBytes, false, 0}));
  set_stage(operation, stage::kSignature);
  TW_TRY(download(operation, context.trust.config.signature_url, signature_path,
                  DownloadSize{release::kSignatureSize, true, release::kSignatureSize}));

  set_stage(operation, stage::kValidating);
  // Read back what was stored, so what is verified is exactly what stays on disk.
  TW_ASSIGN_OR_RETURN(fetched.bytes, safe_fs::read_bounded(manifest_path, release::kManifestMaxBytes));
  TW_ASSIGN_OR_RETURN(fetched.signature, safe_fs::read_bounded(signature_path, release::kSignatureSize));
  TW_ASSIGN_OR_RETURN(fetched.manifest,
                      release::verify_signed_metadata(context.trust, fetched.bytes,
                                                      fetched.signature,
                                                      release::History::kRefused));
  fetched.digest = release::sha256_hex(fetched.bytes);
  operation.progress.available_version = fetched.manifest.version;
  std::optional<release::CommittedFacts> committed;
  if (operation.commit) {
    committed = release::CommittedFacts{operation.commit->sequence,
                                        operation.commit->manifest_sha256,
                                        operation.commit->release_id, operation.commit->build_id};
  }
  TW_TRY(release::check_replay(committed,
                               release::ReplayFacts{fetched.manifest.sequence,
                                                    fetched.manifest.release_id,
                                                    fetched.manifest.build_id},
                               fetched.digest));
  TW_TRY(check_cancelled(operation));
  return fetched;
}

// Stage "space": the payload, the archive and the margin must fit in what the caller may use.
Status check_space(Operation& operation, const release::Manifest& manifest,
                   const PipelineSteps& steps) {
  set_stage(operation, stage::kSpace);
  // A verified manifest bounds the payload to 1 GiB and the archive below 2 GiB: no overflow.
  std::uint64_t need = kFreeSpaceMargin + manifest.archive.size;
  for (const release::InventoryFile& file : manifest.files) {
    need += file.size;
  }
  TW_ASSIGN_OR_RETURN(const std::uint64_t free, steps.free_space(operation.context->root));
  return ensure(need <= free, "Insufficient free disk space");
}

// Stages "archive" to "finalizing": the archive fetched and hashed, extracted into a new
// staging/<id>, checked, given its manifest copies and moved to versions/<id>.
Status install_version(Operation& operation, const FetchedRelease& fetched) {
  const release::Manifest& manifest = fetched.manifest;
  set_stage(operation, stage::kArchive);
  const std::filesystem::path archive = fetched.downloads / "client.zip";
  TW_TRY(download(operation, manifest.archive.url, archive,
                  DownloadSize{manifest.archive.size, true, manifest.archive.size}));
  TW_ASSIGN_OR_RETURN(const std::string digest,
                      hash_file(operation, archive, manifest.archive.size));
  TW_TRY(ensure(digest == manifest.archive.sha256, "Archive hash refused"));
  TW_TRY(check_cancelled(operation));

  TW_ASSIGN_OR_RETURN(const std::filesystem::path staging,
                      game_path(operation, "staging/" + fetched.id));
  TW_TRY(safe_fs::create_directory(staging, NewDirectory::kRequired));
  set_stage(operation, stage::kExtracting);
  TW_TRY(safe_zip::extract_archive(archive, staging / "payload", manifest, [&operation] {
    fault_point(FaultPoint::kExtraction);
    return check_cancelled(operation);
  }));

  set_stage(operation, stage::kIntegrity);
  TW_TRY(verify_payload(*operation.shared, staging / "payload", manifest));
  TW_TRY(check_cancelled(operation));
  TW_TRY(safe_fs::write_new_file(staging / "manifest.json", fetched.bytes));
  fault_point(FaultPoint::kStagingManifest);
  TW_TRY(safe_fs::write_new_file(staging / "manifest.sig", fetched.signature));

  set_stage(operation, stage::kFinalizing);
  TW_ASSIGN_OR_RETURN(const std::filesystem::path version, version_dir(operation, fetched.id));
  fault_point(FaultPoint::kVersionMove);
  TW_TRY(safe_fs::rename_no_replace(staging, version));
  fault_point(FaultPoint::kVersionMove);
  return check_cancelled(operation);
}

// Steps 25 to 27: the next generation names versions/<id> and the release it came from; once its
// record is in place the operation and its progress record describe it.
Status commit_version(Operation& operation, const FetchedRelease& fetched) {
  TW_TRY(ensure(operation.generation < kMaxGeneration, "Commit generation exhausted"));
  const release::Manifest& manifest = fetched.manifest;
  Commit next{.generation = operation.generation + 1,
              .active = fetched.id,
              .previous = operation.commit ? std::optional(operation.commit->active)
                                           : std::nullopt,
              .sequence = manifest.sequence,
              .manifest_sha256 = fetched.digest,
              .release_id = manifest.release_id,
              .build_id = manifest.build_id};
  set_stage(operation, stage::kCommitting);
  TW_TRY(write_commit(operation, next));
  operation.generation = next.generation;
  operation.commit = std::move(next);
  operation.progress.active = fetched.id;
  operation.progress.installed_sequence = manifest.sequence;
  operation.progress.installed_version = manifest.version;
  return {};
}

Status finish(Operation& operation, GameOperation kind, RootLocks& locks,
              const release::Manifest& manifest, const PipelineSteps& steps) {
  set_stage(operation, stage::kReady);
  if (kind != GameOperation::kLaunch) {
    return {};
  }
  return steps.launch(operation, std::move(locks.client_lock), manifest);
}

}  // namespace

Status run_operation(Operation& operation, GameOperation kind, const PipelineSteps& steps) {
  TW_TRY(check_trust(operation));
  // Closed when the run ends, on every road; the launch takes client.lock over.
  TW_ASSIGN_OR_RETURN(RootLocks locks, take_locks(operation));
  TW_TRY(load_commit_chain(operation));
  TW_TRY(check_cancelled(operation));

  if (kind == GameOperation::kVerify) {
    TW_TRY(ensure(operation.commit.has_value(), "Installation required"));
    TW_TRY(check_installed(operation, operation.commit->active));
    TW_TRY(check_cancelled(operation));
    set_stage(operation, stage::kReady);
    return {};
  }

  TW_ASSIGN_OR_RETURN(const FetchedRelease fetched, fetch_release(operation));
  // A repair always reinstalls; install and launch keep a current release that is intact.
  if (kind != GameOperation::kRepair && operation.commit &&
      operation.commit->manifest_sha256 == fetched.digest) {
    TW_TRY(check_installed(operation, operation.commit->active));
    TW_TRY(check_cancelled(operation));
    return finish(operation, kind, locks, fetched.manifest, steps);
  }
  TW_TRY(check_space(operation, fetched.manifest, steps));
  TW_TRY(install_version(operation, fetched));
  TW_TRY(commit_version(operation, fetched));
  return finish(operation, kind, locks, fetched.manifest, steps);
}

}  // namespace tarnwhistle::game
