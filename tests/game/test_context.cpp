#include "test_context.h"

#include <stdexcept>

#include "http/curl_client.h"
#include "support/release_fixture.h"

namespace tarnwhistle::testing {

std::shared_ptr<http::Client> make_test_client(const std::string& ca_file,
                                               const std::string& connect_to) {
  http::ClientOptions options;
  options.ca_file = ca_file;
  options.connect_to = connect_to;
  auto client = http::make_curl_client(options);
  if (!client) {
    throw std::runtime_error("test client: " + client.error());
  }
  return *client;
}

std::shared_ptr<game::Context> make_test_context(const SigningKey& key,
                                                 const std::filesystem::path& root,
                                                 std::shared_ptr<http::Client> client) {
  return std::make_shared<game::Context>(game::Context{.trust = test_trust(key),
                                                       .root = root,
                                                       .client = std::move(client),
                                                       .limits = {},
                                                       .clock = &Clock::real()});
}

}  // namespace tarnwhistle::testing
