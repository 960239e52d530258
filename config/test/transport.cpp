// The test flavour's HTTPS clients: a test certificate authority and the loopback address of the
// test distribution server, both from the environment (see embedded_config/transport.h).
#include "embedded_config/transport.h"

#include "platform/environment.h"

namespace tarnwhistle::embedded_config {

namespace {
constexpr std::string_view kMappedOrigin = "dist.tarnwhistle.test:443:";
}  // namespace

Result<http::ClientOptions> https_client_options(const http::Limits& limits) {
  http::ClientOptions options;
  options.limits = limits;
  if (auto ca_file = platform::environment_variable("TARNWHISTLE_TEST_CA_FILE")) {
    options.ca_file = std::move(*ca_file);
  }
  if (auto connect_to = platform::environment_variable("TARNWHISTLE_TEST_CONNECT_TO")) {
    if (!connect_to->starts_with(kMappedOrigin) || connect_to->size() == kMappedOrigin.size()) {
      return fail(kConnectToRefusedText);
    }
    options.connect_to = std::move(*connect_to);
  }
  return options;
}

}  // namespace tarnwhistle::embedded_config
