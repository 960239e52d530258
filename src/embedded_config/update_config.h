// What the self-update keeps of the compiled-in configuration.
#pragma once

#include "common/result.h"
#include "update/context.h"

namespace tarnwhistle::update_core {

// embedded_config::load of the linked flavour without its news part: the trust (current key,
// policy, historical entries) and the launcher update configuration. A loader error is returned
// unchanged.
[[nodiscard]] Result<update::LauncherConfig> load_update_config();

// The transport of the launcher downloads in the linked flavour: launcher_transport() with the
// flavour's certificate authorities and connect-to mapping.
[[nodiscard]] Result<http::ClientOptions> launcher_client_options();

}  // namespace tarnwhistle::update_core
