// The shipped launcher's HTTPS clients: the system's trust store, no redirection of any host.
#include "embedded_config/transport.h"

namespace tarnwhistle::embedded_config {

Result<http::ClientOptions> https_client_options(const http::Limits& limits) {
  http::ClientOptions options;
  options.limits = limits;
  return options;
}

}  // namespace tarnwhistle::embedded_config
