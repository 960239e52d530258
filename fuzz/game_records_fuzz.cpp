// Feeds arbitrary bytes to the readers of the game root's records (an install generation,
// install.json, Setup's registration and a payload's release.json) and checks that whatever they admit encodes and reads
// back to the same record. The same bytes go through the path comparison forms, which read
// environment-supplied paths.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "game/commit.h"
#include "game/installed_identity.h"
#include "install_config/path_key.h"
#include "install_config/records.h"
#include "records/encode_json.h"
#include "records/parse_json_record.h"

namespace {

using namespace tarnwhistle;

void require(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

template <class R>
void round_trip(std::string_view bytes) {
  const Result<R> record = release::parse_json_record<R>(bytes);
  if (!record) {
    return;
  }
  const Result<std::string> encoded = records::encode_json(*record);
  require(encoded.has_value());
  const Result<R> again = release::parse_json_record<R>(*encoded);
  require(again.has_value() && *again == *record);
}

}  // namespace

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
