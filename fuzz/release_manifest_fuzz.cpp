// Feeds arbitrary bytes to the manifest rules that follow the signature check. An accepted
// manifest must hold the rules' invariants, and its compact encoding must be accepted again as
// an equal manifest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "records/encode_json.h"
#include "release/manifest_rules.h"

using namespace tarnwhistle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const release::Policy policy{"stable", {"https://dist.tarnwhistle.test"}, "2.1.0", 2, "fuzz"};
  const Result<release::Manifest> manifest = release::read_verified_manifest(bytes, policy);
  if (!manifest) {
    return 0;
  }
  if (manifest->files.empty() || manifest->files.size() > 4096 ||
      !release::contains_game_executable(manifest->files) || manifest->sequence < 2 ||
      manifest->archive.size == 0) {
    std::abort();
  }
  const Result<std::string> encoded = records::encode_json(*manifest);
  if (!encoded) {
    std::abort();
  }
  const Result<release::Manifest> again = release::read_verified_manifest(*encoded, policy);
  if (!again || *again != *manifest) {
    std::abort();
  }
  return 0;
}
