#include "installer/journal.h"

namespace tarnwhistle::installer {

Result<Pending> prepare_journal(const update::Context&, const std::filesystem::path&,
                                std::string_view) {
  return fail("Setup journal is not built yet");
}

Result<std::string> encode_state_base64(const update::State&) {
  return fail("Setup journal is not built yet");
}

Result<std::optional<std::string>> snapshot_metadata(const std::filesystem::path&) {
  return fail("Setup journal is not built yet");
}

Result<std::string> decode_journal_text(std::string_view) {
  return fail("Setup journal is not built yet");
}

std::unexpected<std::string> registered_state_missing() {
  return fail("Registered T6 state missing");
}

}  // namespace tarnwhistle::installer
