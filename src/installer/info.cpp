#include "installer/info.h"

#include "embedded_config/texts.h"
#include "install_config/folders.h"
#include "install_config/game_root.h"
#include "installer/destination.h"
#include "installer/journal.h"
#include "records/parse_json_record.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"
#include "update/executable_hash.h"

namespace tarnwhistle::release {

std::string public_key_sha256() {
  return sha256_hex(embedded_config::compiled_texts().public_key);
}

}  // namespace tarnwhistle::release

namespace tarnwhistle::installer {
namespace {

struct DescribedRoot {
  std::string game_root;
  bool fixed = false;
};

// The game root of an interrupted install, once this executable is shown to resume it.
Result<DescribedRoot> describe_pending(const OperationContext& context,
                                       const std::filesystem::path& pending) {
  TW_ASSIGN_OR_RETURN(const auto root, read_pending_game_root(pending));
  TW_ASSIGN_OR_RETURN(const auto executable, running_executable());
  TW_ASSIGN_OR_RETURN(const auto digest, update_core::sha256_file(executable));
  TW_ASSIGN_OR_RETURN(const auto journal, prepare_journal(context.update, root, digest));
  TW_ASSIGN_OR_RETURN(const auto state_bytes, decode_journal_text(journal.state));
  TW_ASSIGN_OR_RETURN(const auto state, release::parse_json_record<update::State>(state_bytes));
  TW_TRY(ensure_same_version(state, context.update.config.update));
  return DescribedRoot{journal.game_root, true};
}

}  // namespace

Result<Answer> run_info(const OperationContext& context) {
  TW_ASSIGN_OR_RETURN(const auto pending, install_config::pending_path());
  TW_ASSIGN_OR_RETURN(const bool is_pending, safe_fs::path_exists(pending));
  DescribedRoot described{context.configured_root.string(), context.fixed};
  if (is_pending) {
    TW_ASSIGN_OR_RETURN(described, describe_pending(context, pending));
  }

  const auto& trust = context.update.config.trust.config;
  const auto& update = context.update.config.update;
  return Answer{
      {"channel", trust.policy.channel},
      {"game_manifest_url", trust.manifest_url},
      {"game_minimum_sequence", trust.policy.minimum_sequence},
      {"game_root", described.game_root},
      {"game_root_fixed", described.fixed},
      {"game_signature_url", trust.signature_url},
      {"helper_version", update.helper_version},
      {"minimum_sequence", update.minimum_sequence},
      {"origins", trust.policy.origins},
      {"public_key_sha256", release::public_key_sha256()},
      {"sequence", update.sequence},
      {"update_manifest_url", update.manifest_url},
      {"update_signature_url", update.signature_url},
      {"version", update.version},
  };
}

}  // namespace tarnwhistle::installer
