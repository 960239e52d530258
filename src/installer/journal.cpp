// Preparation of the Setup journal: resumption of a pending one, or a fresh one after the gates
// that decide whether this Setup may install at all. Nothing here writes.
#include "installer/journal.h"

#include "install_config/config.h"
#include "install_config/folders.h"
#include "install_config/game_root.h"
#include "installer/destination.h"
#include "installer/files.h"
#include "installer/registration.h"
#include "installer/texts.h"
#include "platform/random.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"
#include "update/active_pointer.h"
#include "update/bootstrap_paths.h"
#include "update/launcher_state.h"
#include "update/publication.h"

namespace tarnwhistle::installer {
namespace {

// Base64 of each of the four metadata files as found before Setup, or none where the file is
// absent; a fresh journal stores them as its before values, and on a resume a file is accepted
// only when it is still absent with a none value, holds its before value, or holds the value Setup
// writes.
struct Snapshots {
  std::optional<std::string> pointer;
  std::optional<std::string> state;
  std::optional<std::string> config;
  std::optional<std::string> registration;
};

// Reads in order the pointer and launcher state from the bootstrap folder, the config from the
// storage folder, then the registration file; the first failure ends it, for instance a file over
// the 4096-byte snapshot limit.
Result<Snapshots> take_snapshots(const update::Context& context) {
  Snapshots snapshots;
  TW_ASSIGN_OR_RETURN(snapshots.pointer,
                      snapshot_metadata(context.bootstrap / update_core::kPointerFileName));
  TW_ASSIGN_OR_RETURN(snapshots.state,
                      snapshot_metadata(context.bootstrap / update_core::kStateFileName));
  TW_ASSIGN_OR_RETURN(const std::filesystem::path storage, install_config::storage_dir());
  TW_ASSIGN_OR_RETURN(snapshots.config, snapshot_metadata(storage / kConfigFileName));
  TW_ASSIGN_OR_RETURN(const std::filesystem::path registration, registration_path());
  TW_ASSIGN_OR_RETURN(snapshots.registration, snapshot_metadata(registration));
  return snapshots;
}

// Returns the stored journal unchanged, keeping its id and before values, so a rerun finishes the
// same installation rather than preparing a new one.
Result<Pending> resume(const std::filesystem::path& pending_file,
                       const std::filesystem::path& game_root, std::string_view source_hash) {
  TW_ASSIGN_OR_RETURN(Pending stored, read_record<Pending>(pending_file, kJournalMaxBytes));
  constexpr std::string_view kOtherSetup = "Interrupted Setup requires the same EXE and game root";
  // A format other than 1 gets the same refusal as a different executable, so a journal of any
  // other shape is never resumed.
  TW_TRY(release::ensure(stored.format == 1 && stored.source_hash == source_hash, kOtherSetup));
  TW_ASSIGN_OR_RETURN(const std::filesystem::path installed,
                      install_config::installed_launcher_path());
  // The target must still be the installed launcher path, and the game root must be the one given
  // now.
  TW_TRY(release::ensure(same_path(stored.target, installed) &&
                             same_path(stored.game_root, game_root),
                         kOtherSetup));
  // The id and hash come from a file on disk, so they are checked again even though
  // prepare_journal made them valid.
  TW_TRY(release::check_version_reference(stored.id));
  TW_TRY(release::check_sha256_hex(stored.source_hash));
  return stored;
}

// The launcher state of a first installation: this build's, neither accepted nor authenticated.
Result<std::string> unregistered_state(const update::Context& context,
                                       const Snapshots& snapshots) {
  // Reached only without a registration, so any of the other three files here belongs to an
  // installation this Setup cannot take over.
  TW_TRY(release::ensure(!snapshots.pointer && !snapshots.state && !snapshots.config,
                         "Legacy/unregistered installation detected; automatic migration is "
                         "unavailable"));
  // History is looked for under the context's game root, not the root passed to prepare_journal.
  TW_ASSIGN_OR_RETURN(const bool history, install_config::state_has_entries(context.game_root));
  TW_TRY(release::ensure(!history,
                         "Legacy game history detected; automatic migration is unavailable"));
  TW_ASSIGN_OR_RETURN(const std::filesystem::path installed,
                      install_config::installed_launcher_path());
  // A file already at the installed launcher path is refused rather than overwritten, since
  // nothing registered owns it.
  TW_ASSIGN_OR_RETURN(const bool occupied, safe_fs::path_exists(installed));
  TW_TRY(release::ensure(!occupied, "Unknown durable launcher target refused"));
  return encode_state_base64(update_core::initial_state(context));
}

// The publication accepted by `state` must name the registered executable.
Status check_accepted_payload(const update::Context& context, const std::string& token,
                              const update::Pointer& pointer) {
  // The token names the transaction folder; its publication and signature are read within their
  // size limits and verified with historical keys allowed.
  TW_ASSIGN_OR_RETURN(const std::filesystem::path folder,
                      update_core::transaction_dir(context, token));
  TW_ASSIGN_OR_RETURN(const std::string publication,
                      safe_fs::read_bounded(folder / update_core::kPublicationFileName,
                                            update_core::kPublicationMaxBytes));
  TW_ASSIGN_OR_RETURN(const std::string signature,
                      safe_fs::read_bounded(folder / update_core::kPublicationSignatureFileName,
                                            update_core::kPublicationSignatureBytes));
  TW_ASSIGN_OR_RETURN(const update::Manifest manifest,
                      update_core::verify_publication(context, publication, signature,
                                                      update_core::HistoricalKeys::kAllowed));
  // The manifest's digest must equal the bundle the pointer names.
  return release::ensure(manifest.sha256 == pointer.bundle,
                         "Accepted T6 payload identity inconsistent");
}

// A reinstall of a registered installation: only the identical build, rewriting the current
// launcher state unchanged.
Result<std::string> registered_state(const update::Context& context,
                                     const std::filesystem::path& game_root,
                                     std::string_view source_hash, const Snapshots& snapshots) {
  // The order is: the registration verified for this game root, the state read, the version
  // compared, then the bundle compared with this executable's hash. Only after all of these is the
  // accepted publication checked.
  TW_ASSIGN_OR_RETURN(const update::Pointer pointer, verify_registration(context, game_root));
  TW_ASSIGN_OR_RETURN(const update::State state, update_core::read_state(context));
  TW_TRY(ensure_same_version(state, context.config.update));
  TW_TRY(release::ensure(pointer.bundle == source_hash, texts::kIdenticalExecutableOnly));
  if (state.accepted) {
    TW_TRY(check_accepted_payload(context, *state.accepted, pointer));
  }
  // The state Setup writes back is the snapshot's bytes, not a re-encoding of what was read, so
  // the file is rewritten byte for byte. Without a snapshot there is nothing to rewrite, and the
  // install is refused.
  if (!snapshots.state) {
    return registered_state_missing();
  }
  return *snapshots.state;
}

}  // namespace

// Whether install-pending.json exists decides everything: a pending journal skips every gate
// below. Otherwise the registration snapshot chooses between the first-install state and the
// reinstall state.
Result<Pending> prepare_journal(const update::Context& context,
                                const std::filesystem::path& game_root,
                                std::string_view source_hash) {
  TW_ASSIGN_OR_RETURN(const std::filesystem::path pending_file, install_config::pending_path());
  TW_ASSIGN_OR_RETURN(const bool pending, safe_fs::path_exists(pending_file));
  if (pending) {
    return resume(pending_file, game_root, source_hash);
  }

  TW_ASSIGN_OR_RETURN(Snapshots snapshots, take_snapshots(context));
  std::string state;
  if (!snapshots.registration) {
    TW_ASSIGN_OR_RETURN(state, unregistered_state(context, snapshots));
  } else {
    TW_ASSIGN_OR_RETURN(state, registered_state(context, game_root, source_hash, snapshots));
  }

  // A new random id for each fresh journal; operation.cpp appends it to the probe prefix, so each
  // journal gets its own probe name.
  TW_ASSIGN_OR_RETURN(std::string id, platform::new_token());
  TW_ASSIGN_OR_RETURN(const std::filesystem::path installed,
                      install_config::installed_launcher_path());
  // Nothing is written here: the journal exists only in memory until run_install stores it.
  return Pending{.format = 1,
                 .id = std::move(id),
                 .source_hash = std::string(source_hash),
                 .target = path_text(installed),
                 .game_root = path_text(game_root),
                 .before_pointer = std::move(snapshots.pointer),
                 .before_state = std::move(snapshots.state),
                 .before_config = std::move(snapshots.config),
                 .before_registration = std::move(snapshots.registration),
                 .state = std::move(state)};
}

// Only the game root is validated; the format, hash and target are left to resume.
Result<std::filesystem::path> read_pending_game_root(const std::filesystem::path& pending) {
  TW_ASSIGN_OR_RETURN(const Pending stored, read_record<Pending>(pending, kJournalMaxBytes));
  return install_config::validate_game_root(stored.game_root);
}

}  // namespace tarnwhistle::installer
