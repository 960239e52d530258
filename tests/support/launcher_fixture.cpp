#include "support/launcher_fixture.h"

#include <stdexcept>
#include <string>

#include "records/encode_json.h"
#include "release/check.h"

namespace tarnwhistle::testing {

update::UpdateConfig test_update_config(std::string_view origin) {
  const std::string base = std::string(origin) + "/updates/launcher/desktop/";
  return update::UpdateConfig{true, "2.1.0", 4, 2, 4, base + "launcher.json", base + "launcher.sig"};
}

update::LauncherConfig test_launcher_config(const SigningKey& key, std::string_view origin) {
  return update::LauncherConfig{test_trust(key, origin), test_update_config(origin)};
}

update::Context test_context(update::LauncherConfig config, const std::filesystem::path& bootstrap,
                             const std::filesystem::path& game_root,
                             const http::ClientOptions& transport) {
  http::ClientOptions options = update_core::launcher_transport();
  options.ca_file = transport.ca_file;
  options.connect_to = transport.connect_to;
  Result<update::Context> context =
      update_core::build_context(std::move(config), bootstrap, game_root, options);
  if (!context) {
    throw std::runtime_error("test_context: " + context.error());
  }
  return std::move(*context);
}

update::Manifest sample_publication(std::string_view executable, std::string_view origin) {
  return update::Manifest{1,
                          5,
                          "2.2.0",
                          2,
                          std::string(origin) +
                              "/updates/launcher/desktop/2.2.0/TarnwhistleLauncher.exe",
                          executable.size(),
                          release::sha256_hex(executable)};
}

SignedPublication sign_publication(const SigningKey& key, const update::Manifest& manifest) {
  Result<std::string> bytes = records::encode_json(manifest);
  if (!bytes) {
    throw std::runtime_error("sign_publication: " + bytes.error());
  }
  std::string signature = key.sign(*bytes);
  return {std::move(*bytes), std::move(signature)};
}

}  // namespace tarnwhistle::testing
