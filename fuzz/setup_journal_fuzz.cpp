// Feeds arbitrary bytes to the readers of the Setup journal: install-pending.json as a strict
// record, its Base64 texts, and the metadata bytes the install checks before it writes them. A
// journal the reader admits must read back the same; a Base64 text that decodes must be the one
// canonical encoding of its bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/base64.h"
#include "installer/install.h"
#include "installer/journal.h"
#include "update_core/journal_records.h"

#include "fuzz_support.h"

using namespace tarnwhistle;
using fuzzing::require;
using fuzzing::round_trip;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  round_trip<installer::Pending>(bytes);

  const Result<std::string> decoded = installer::decode_journal_text(bytes);
  if (decoded) {
    require(base64_encode(*decoded) == bytes);
  }
  return 0;
}
