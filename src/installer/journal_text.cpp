// The Base64 texts of the Setup journal: metadata snapshots, the launcher state Setup writes, and
// their strict decoding.
#include "installer/journal.h"

#include "common/base64.h"
#include "installer/texts.h"
#include "records/encode_json.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::installer {

// Any encoder failure becomes the fixed refusal, dropping the encoder's own text; on success the
// compact JSON is Base64-encoded.
Result<std::string> encode_state_base64(const update::State& state) {
  const Result<std::string> encoded = records::encode_json(state);
  if (!encoded) {
    return fail(texts::kEncodingRefused);
  }
  return base64_encode(*encoded);
}

// An absent file gives none rather than an error, so before values can record missing files. A
// present file is read whole, up to 4096 bytes, and encoded, so two snapshots are equal exactly
// when the bytes are.
Result<std::optional<std::string>> snapshot_metadata(const std::filesystem::path& path) {
  TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(path));
  if (!exists) {
    return std::optional<std::string>();
  }
  TW_ASSIGN_OR_RETURN(const std::string bytes, safe_fs::read_bounded(path, kMetadataMaxBytes));
  return std::optional<std::string>(base64_encode(bytes));
}

// Only strict Base64 is accepted, and every malformed text gets the one journal refusal.
Result<std::string> decode_journal_text(std::string_view text) {
  std::optional<std::string> bytes = base64_decode_strict(text);
  if (!bytes) {
    return fail(texts::kJournalRefused);
  }
  return std::move(*bytes);
}

std::unexpected<std::string> registered_state_missing() {
  return fail(texts::kRegisteredStateMissing);
}

}  // namespace tarnwhistle::installer
