#include "support/launcher_fixture.h"

#include <stdexcept>
#include <string>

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

}  // namespace tarnwhistle::testing
