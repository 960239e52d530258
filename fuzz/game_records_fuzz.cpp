// Feeds arbitrary bytes to the readers of the game root's records (an install generation,
// install.json, Setup's registration and a payload's release.json) and checks that whatever they
// admit encodes and reads back to the same record. The same bytes go through the path comparison
// forms, which read environment-supplied paths.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/commit.h"
#include "game/installed_identity.h"
#include "install_config/path_key.h"
#include "install_config/records.h"

#include "fuzz_support.h"

using namespace tarnwhistle;
using fuzzing::require;
using fuzzing::round_trip;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  round_trip<game::Commit>(bytes);
  round_trip<install_config::Config>(bytes);
  round_trip<installer::Registration>(bytes);
  round_trip<game::Identity>(bytes);

  const std::filesystem::path path{std::string(bytes)};
  require(install_config::same_or_under(path, path));
  require(install_config::paths_equal(path, path));
  (void)install_config::path_key(path);
  return 0;
}
