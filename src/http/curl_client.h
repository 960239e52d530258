// The libcurl backend of the HTTPS client seam.
#pragma once

#include <memory>

#include "common/result.h"
#include "http/client.h"

namespace tarnwhistle::http {

// A client that follows the rules of client.h with libcurl and the system's TLS trust store (or
// options.ca_file). Each request uses its own connection. Fails only when libcurl cannot be
// initialised.
[[nodiscard]] Result<std::shared_ptr<Client>> make_curl_client(const ClientOptions& options);

}  // namespace tarnwhistle::http
