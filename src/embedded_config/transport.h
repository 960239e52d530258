// The HTTPS client options of this build flavour.
//
// The shipped launcher trusts the system's certificate store and connects where DNS says. The
// test flavour alone (the tests and the demo, which serve a distribution on loopback) also reads
// two environment variables, which the shipped executable never reads:
//   TARNWHISTLE_TEST_CA_FILE     a PEM file of certificate authorities used instead of the store
//   TARNWHISTLE_TEST_CONNECT_TO  "dist.tarnwhistle.test:443:<address>:<port>", sending the
//                                connections for the test distribution host to that address
#pragma once

#include "common/result.h"
#include "http/client.h"

namespace tarnwhistle::embedded_config {

// The options for a client with these limits. In the test flavour, a connect-to mapping for
// any other host and port than dist.tarnwhistle.test:443 is refused with
// kConnectToRefusedText, so the demo cannot be pointed at a real server by accident.
[[nodiscard]] Result<http::ClientOptions> https_client_options(const http::Limits& limits);

inline constexpr std::string_view kConnectToRefusedText = "Test connect-to mapping refused";

}  // namespace tarnwhistle::embedded_config
