/*
 * Reads and authenticates launcher-state.json and decides whether a downloaded publication may be
 * accepted. A missing state file yields the configured initial state. A stored state that names an
 * accepted token must match that transaction folder's publication, verified with historical keys
 * allowed. A download, verified with historical keys refused, passes on a higher sequence, or on
 * an equal one under the replay rules.
 */
#include "update/launcher_state.h"

#include "records/parse_json_record.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"
#include "update/active_pointer.h"
#include "update/bootstrap_paths.h"
#include "update/executable_hash.h"
#include "update/private_entry.h"

namespace tarnwhistle::update_core {
namespace {

struct StoredPublication {
  std::string publication;
  std::string signature;
};

Result<StoredPublication> read_publication_files(const std::filesystem::path& folder) {
  // Both files are refused when open to other users before either is read, and each read is capped
  // at its own bound.
  TW_TRY(refuse_shared_in_folder(folder / kPublicationFileName));
  TW_TRY(refuse_shared_in_folder(folder / kPublicationSignatureFileName));
  TW_ASSIGN_OR_RETURN(std::string publication,
                      safe_fs::read_bounded(folder / kPublicationFileName, kPublicationMaxBytes));
  TW_ASSIGN_OR_RETURN(std::string signature,
                      safe_fs::read_bounded(folder / kPublicationSignatureFileName,
                                            kPublicationSignatureBytes));
  return StoredPublication{std::move(publication), std::move(signature)};
}

Status authenticate_accepted_state(const update::Context& context, const update::State& state) {
  TW_ASSIGN_OR_RETURN(const std::filesystem::path folder,
                      transaction_dir(context, *state.accepted));
  TW_ASSIGN_OR_RETURN(const StoredPublication stored, read_publication_files(folder));
  TW_ASSIGN_OR_RETURN(const update::Manifest manifest,
                      verify_publication(context, stored.publication, stored.signature,
                                         HistoricalKeys::kAllowed));
  // All three must agree, so an edited sequence or version, or publication files swapped in the
  // folder, fails here.
  return release::ensure(manifest.sequence == state.sequence && manifest.version == state.version &&
                             release::sha256_hex(stored.publication) == *state.manifest_sha256,
                         "Launcher accepted state identity refused");
}

// The replay rule for an equal sequence against an initial state: only the build that is
// installed, announced again.
Result<bool> announces_installed_build(const update::Context& context,
                                       const update::Manifest& publication) {
  // A different version cannot be a replay of the installed build, so the pointer is not read.
  if (publication.version != context.config.update.version) {
    return false;
  }
  TW_ASSIGN_OR_RETURN(const update::Pointer pointer, read_pointer(context));
  // The installed target is hashed from disk and compared with the publication's sha256 field.
  TW_ASSIGN_OR_RETURN(const std::string installed, sha256_file(pointer.target));
  return installed == publication.sha256;
}

}  // namespace

update::State initial_state(const update::Context& context) {
  return update::State{1, context.config.update.sequence, std::nullopt,
                       context.config.update.version, std::nullopt};
}

Result<update::State> read_state(const update::Context& context) {
  const std::filesystem::path path = context.bootstrap / kStateFileName;
  TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(path));
  if (!exists) {
    // A fresh installation starts at the configured sequence and version, with no accepted token
    // and no hash.
    return initial_state(context);
  }
  TW_TRY(refuse_shared_entry(path));
  TW_ASSIGN_OR_RETURN(const std::string bytes, safe_fs::read_bounded(path, kStateMaxBytes));
  TW_ASSIGN_OR_RETURN(update::State state, release::parse_json_record<update::State>(bytes));
  TW_TRY(release::ensure(state.format == 1 && state.sequence >= 1 &&
                             state.sequence <= release::kMaxSequence,
                         "Launcher state refused"));
  TW_TRY(release::parse_version(state.version));
  TW_TRY(release::ensure(state.manifest_sha256.has_value() == state.accepted.has_value(),
                         "Launcher state authentication reference missing"));
  if (!state.accepted) {
    // Without an accepted token, the stored values must equal the configuration's, so an
    // unauthenticated file cannot raise the sequence.
    TW_TRY(release::ensure(state.sequence == context.config.update.sequence &&
                               state.version == context.config.update.version,
                           "Launcher initial state identity refused"));
    return state;
  }
  TW_TRY(authenticate_accepted_state(context, state));
  return state;
}

Result<DownloadedPublication> verify_downloaded_publication(const update::Context& context,
                                                            const std::filesystem::path& folder) {
  TW_ASSIGN_OR_RETURN(StoredPublication stored, read_publication_files(folder));
  TW_ASSIGN_OR_RETURN(update::Manifest publication,
                      verify_publication(context, stored.publication, stored.signature,
                                         HistoricalKeys::kRefused));
  TW_ASSIGN_OR_RETURN(const update::State state, read_state(context));
  // Example: with stored sequence 7, publication 8 is accepted and 6 refused, while 7 goes to the
  // equal-sequence rules below.
  bool accepted = publication.sequence > state.sequence;
  if (publication.sequence == state.sequence) {
    if (state.manifest_sha256) {
      // With an accepted hash, an equal sequence passes only for the byte-identical publication
      // already accepted.
      accepted = release::sha256_hex(stored.publication) == *state.manifest_sha256;
    } else {
      TW_ASSIGN_OR_RETURN(accepted, announces_installed_build(context, publication));
    }
  }
  TW_TRY(release::ensure(accepted, "Launcher replay refused"));
  return DownloadedPublication{std::move(stored.publication), std::move(publication)};
}

}  // namespace tarnwhistle::update_core
