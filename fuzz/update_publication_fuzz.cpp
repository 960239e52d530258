// Feeds arbitrary bytes to the launcher publication's document rules, as a fresh publication and
// as one accepted earlier. An accepted publication must hold the rules' invariants, and its
// compact encoding must be accepted again as an equal publication.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "release/check.h"
#include "update/executable_hash.h"
#include "update/publication.h"

using namespace tarnwhistle;

namespace {

void check(std::string_view bytes, update_core::HistoricalKeys historical) {
  static const release::Policy policy{
      "stable", {"https://dist.tarnwhistle.test"}, "2.1.0", 2, "fuzz"};
  const update_core::PublicationRules rules{historical, 4, 2, &policy};
  const Result<update::Manifest> manifest = update_core::check_publication_document(bytes, rules);
  if (!manifest) {
    return;
  }
  fuzzing::require(manifest->format == 1 && manifest->sequence >= 1 &&
                   manifest->sequence <= release::kMaxSequence);
  fuzzing::require(historical == update_core::HistoricalKeys::kAllowed || manifest->sequence >= 4);
  fuzzing::require(manifest->min_helper_version >= 1 && manifest->min_helper_version <= 2);
  fuzzing::require(manifest->size >= 1 &&
                   manifest->size <= update_core::ExecutableLimits::kMaxBytes);
  fuzzing::require(release::check_sha256_hex(manifest->sha256).has_value());
  fuzzing::require(manifest->url.starts_with("https://dist.tarnwhistle.test/") &&
                   manifest->url.ends_with("/TarnwhistleLauncher.exe"));
  const Result<std::string> encoded = records::encode_json(*manifest);
  fuzzing::require(encoded.has_value());
  const Result<update::Manifest> again = update_core::check_publication_document(*encoded, rules);
  fuzzing::require(again.has_value() && *again == *manifest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check(bytes, update_core::HistoricalKeys::kRefused);
  check(bytes, update_core::HistoricalKeys::kAllowed);
  return 0;
}
