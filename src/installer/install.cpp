// The install transaction. Every step is idempotent or guarded, so the same Setup rerun after an
// interruption anywhere completes the same installation. Only a fresh run's first changes are
// undone, when the game root refuses them.
#include "installer/install.h"

#include <memory>

#include "common/base64.h"
#include "common/fault_point.h"
#include "install_config/folders.h"
#include "install_config/records.h"
#include "installer/destination.h"
#include "installer/files.h"
#include "installer/first_changes.h"
#include "installer/journal.h"
#include "installer/registration.h"
#include "installer/texts.h"
#include "records/encode_json.h"
#include "release/check.h"
#include "safe_fs/place_new_file.h"
#include "safe_fs/safe_fs.h"
#include "update/active_pointer.h"
#include "update/bootstrap_entry.h"
#include "update/executable_hash.h"
#include "update/helper_bundle.h"
#include "update/launcher_state.h"
#include "update_core/write_json_atomic.h"

namespace tarnwhistle::installer {
namespace {

constexpr std::string_view kProbeText = "Setup write probe";

// Base64 of a record's compact JSON, the form every metadata value travels in.
template <records::Record R>
Result<std::string> encode_after(const R& record) {
  const Result<std::string> encoded = records::encode_json(record);
  if (!encoded) {
    return fail(texts::kEncodingRefused);
  }
  return base64_encode(*encoded);
}

// What the transaction writes to the four metadata files, computed afresh from the journal on
// every run so that the resume guard can recognise Setup's own earlier writes.
struct AfterValues {
  std::string pointer;
  std::string config;
  std::string registration;
};

Result<AfterValues> after_values(const Pending& journal) {
  AfterValues after;
  TW_ASSIGN_OR_RETURN(after.pointer,
                      encode_after(update::Pointer{1, journal.source_hash, journal.target}));
  TW_ASSIGN_OR_RETURN(after.config, encode_after(install_config::Config{1, journal.game_root}));
  TW_ASSIGN_OR_RETURN(after.registration,
                      encode_after(Registration{1, journal.target, journal.game_root}));
  return after;
}

struct MetadataPaths {
  std::filesystem::path pointer;
  std::filesystem::path state;
  std::filesystem::path config;
  std::filesystem::path registration;
  std::filesystem::path pending;
  std::filesystem::path completed;
};

Result<MetadataPaths> metadata_paths(const update::Context& context) {
  TW_ASSIGN_OR_RETURN(const std::filesystem::path storage, install_config::storage_dir());
  TW_ASSIGN_OR_RETURN(std::filesystem::path registration, registration_path());
  TW_ASSIGN_OR_RETURN(std::filesystem::path pending, install_config::pending_path());
  return MetadataPaths{context.bootstrap / update_core::kPointerFileName,
                       context.bootstrap / update_core::kStateFileName,
                       storage / kConfigFileName,
                       std::move(registration),
                       std::move(pending),
                       storage / kLastCompletedFileName};
}

Status check_launcher_state(const update::Context& context, const Pending& journal,
                            const std::filesystem::path& state_file) {
  TW_ASSIGN_OR_RETURN(const std::string bytes, decode_journal_text(journal.state));
  TW_ASSIGN_OR_RETURN(const update::State state, release::parse_json_record<update::State>(bytes));
  TW_TRY(ensure_same_version(state, context.config.update));
  if (!state.accepted) {
    return release::ensure(!state.manifest_sha256,
                           "Initial T6 state authentication reference refused");
  }
  constexpr std::string_view kAcceptedChanged = "Accepted T6 state must remain unchanged";
  TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(state_file));
  TW_TRY(release::ensure(exists, kAcceptedChanged));
  TW_ASSIGN_OR_RETURN(const std::string current,
                      safe_fs::read_bounded(state_file, kMetadataMaxBytes));
  TW_TRY(release::ensure(current == bytes, kAcceptedChanged));
  TW_TRY(update_core::read_state(context));
  return {};
}

Status remove_step(const std::filesystem::path& path) {
  TW_TRY(safe_fs::remove_file(path));
  fault_point("setup.removed");
  return {};
}

// A leftover probe of an interrupted run is replaced; the probe shows that the root takes a new
// file before anything else is installed.
Status write_probe(const std::filesystem::path& probe) {
  TW_ASSIGN_OR_RETURN(const bool leftover, safe_fs::path_exists(probe));
  if (leftover) {
    {
      TW_ASSIGN_OR_RETURN(const platform::File file, safe_fs::open_regular_file(probe));
      TW_ASSIGN_OR_RETURN(const std::uint64_t size, safe_fs::filesystem_refused(file.size()));
      TW_TRY(release::ensure(size <= kProbeMaxBytes, "Setup probe quota refused"));
    }
    TW_TRY(remove_step(probe));
  }
  TW_TRY(safe_fs::write_new_file(probe, kProbeText));
  fault_point("setup.probe_written");
  return remove_step(probe);
}

// The journal, the game root and its write probe: the stretch in which a fresh run has changed
// nothing else yet, so that its failure can be taken back.
Status start_on_disk(const std::filesystem::path& pending, const Pending& journal,
                     const std::filesystem::path& game_root, const std::filesystem::path& probe) {
  // The first change on disk: from here a kill leaves this journal for a rerun to resume.
  TW_TRY(update_core::write_json_atomic(pending, journal));
  fault_point("setup.journal_written");

  // A root the user made beforehand becomes the installation's here, and the user's alone.
  TW_TRY(safe_fs::create_directory(game_root, safe_fs::NewDirectory::kMayExist,
                                   platform::FolderAccess::kPrivate));
  fault_point("setup.root_created");
  return write_probe(probe);
}

// The game root's two lock files, held until the transaction ends; released client.lock first.
struct GameRootLocks {
  platform::File operation;
  platform::File client;
  ~GameRootLocks() {
    client.close();
    operation.close();
  }
};

Result<std::unique_ptr<GameRootLocks>> lock_game_root(const std::filesystem::path& game_root) {
  auto locks = std::make_unique<GameRootLocks>();
  TW_ASSIGN_OR_RETURN(locks->operation, safe_fs::open_lock_file(game_root / kOperationLockName));
  TW_ASSIGN_OR_RETURN(locks->client, safe_fs::open_lock_file(game_root / kClientLockName));
  fault_point("setup.locks_taken");
  return locks;
}

// The launcher copy beside the target, named by the journal's id, then moved into place. The
// copy is placed whole or not at all, and a complete copy left by a killed run is reused.
Status copy_launcher(const Pending& journal, const std::filesystem::path& target,
                     const std::filesystem::path& executable) {
  std::filesystem::path temporary = target;
  temporary.replace_extension("install-" + journal.id + ".exe");
  TW_ASSIGN_OR_RETURN(const bool leftover, safe_fs::path_exists(temporary));
  std::optional<platform::File> source;
  if (!leftover) {
    TW_ASSIGN_OR_RETURN(source, safe_fs::open_regular_file(executable));
  }
  const auto buffer = std::make_unique<std::array<char, update_core::ExecutableLimits::kChunkBytes>>();
  const safe_fs::NewFileContent content{
      [&](const platform::File& copy) -> Status {
        if (!source) {
          // The temporary copy appeared after the look above: nothing to copy from here.
          return fail("Setup executable temporary copy changed");
        }
        std::uint64_t offset = 0;
        while (true) {
          TW_ASSIGN_OR_RETURN(const std::size_t got,
                              safe_fs::filesystem_refused(source->read_at(offset, *buffer)));
          if (got == 0) {
            return {};
          }
          TW_TRY(safe_fs::filesystem_refused(copy.write_all(std::string_view(buffer->data(), got))));
          offset += got;
          TW_TRY(release::ensure(offset <= update_core::ExecutableLimits::kMaxBytes,
                                 update_core::kExecutableSizeRefused));
        }
      },
      [&](const platform::File& copy, safe_fs::Placed which) -> Status {
        TW_ASSIGN_OR_RETURN(const std::string digest, update_core::sha256_open_executable(copy));
        return release::ensure(digest == journal.source_hash,
                               which == safe_fs::Placed::kWritten
                                   ? "Setup executable copy corrupted"
                                   : "Setup executable temporary copy changed");
      },
      0755};
  TW_TRY(safe_fs::place_new_file(temporary, content));
  source.reset();
  fault_point("setup.launcher_copied");
  TW_TRY(safe_fs::rename_no_replace(temporary, target));
  fault_point("setup.launcher_moved");
  return {};
}

}  // namespace

Status run_install(const update::Context& context, const std::filesystem::path& game_root,
                   Pending journal, const std::filesystem::path& executable) {
  TW_ASSIGN_OR_RETURN(const AfterValues after, after_values(journal));
  TW_ASSIGN_OR_RETURN(const MetadataPaths paths, metadata_paths(context));

  // Resume guard: each file holds its value from before the journal or Setup's own.
  TW_TRY(check_resumed_metadata(paths.pointer, journal.before_pointer, after.pointer));
  TW_TRY(check_resumed_metadata(paths.state, journal.before_state, journal.state));
  TW_TRY(check_resumed_metadata(paths.config, journal.before_config, after.config));
  TW_TRY(check_resumed_metadata(paths.registration, journal.before_registration,
                                after.registration));

  TW_TRY(check_launcher_state(context, journal, paths.state));

  const std::filesystem::path target(journal.target);
  TW_ASSIGN_OR_RETURN(const bool target_exists, safe_fs::path_exists(target));
  if (target_exists) {
    TW_ASSIGN_OR_RETURN(const std::string digest, update_core::sha256_file(target));
    TW_TRY(release::ensure(digest == journal.source_hash, "T6 target changed during Setup"));
  }

  // What the bundle step would refuse as open to other users, and whatever the bootstrap entry
  // step would refuse, is refused before the first change, so that such a refusal leaves no
  // journal pending.
  TW_TRY(update_core::refuse_shared_bundle(context, journal.source_hash));
  TW_TRY(update_core::check_bootstrap_entry(context));

  TW_ASSIGN_OR_RETURN(const FirstChanges first, FirstChanges::learn(paths.pending, game_root));
  const std::filesystem::path probe = game_root / (std::string(kProbePrefix) + journal.id);
  if (Status started = start_on_disk(paths.pending, journal, game_root, probe); !started) {
    first.take_back(probe);
    return started;
  }

  std::unique_ptr<GameRootLocks> new_root_locks;
  if (!same_path(game_root, context.game_root)) {
    TW_ASSIGN_OR_RETURN(new_root_locks, lock_game_root(game_root));
  }

  TW_TRY(safe_fs::create_directory(target.parent_path(), safe_fs::NewDirectory::kMayExist,
                                   platform::FolderAccess::kPrivate));
  fault_point("setup.target_folder_created");

  TW_ASSIGN_OR_RETURN(const std::string bundle,
                      update_core::install_helper_bundle(context, executable));
  TW_TRY(release::ensure(bundle == journal.source_hash, "Setup source changed"));
  fault_point("setup.bundle_copied");

  if (!target_exists) {
    TW_TRY(copy_launcher(journal, target, executable));
  }

  TW_TRY(write_metadata(paths.pointer, after.pointer));
  TW_TRY(write_metadata(paths.state, journal.state));
  TW_TRY(write_metadata(paths.config, after.config));
  TW_TRY(write_metadata(paths.registration, after.registration));

  TW_TRY(update_core::read_pointer(context));
  TW_TRY(update_core::read_state(context));

  TW_TRY(update_core::ensure_bootstrap_entry(context));
  fault_point("setup.bootstrap_entry_written");

  TW_TRY(update_core::write_json_atomic(paths.completed, journal));
  fault_point("setup.completion_written");
  TW_TRY(remove_step(paths.pending));

  const std::filesystem::path uninstalled = context.bootstrap / kUninstalledFileName;
  TW_ASSIGN_OR_RETURN(const bool was_uninstalled, safe_fs::path_exists(uninstalled));
  if (was_uninstalled) {
    TW_TRY(remove_step(uninstalled));
  }
  return {};
}

}  // namespace tarnwhistle::installer
