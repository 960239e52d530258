// Feeds arbitrary request addresses to the page server and checks that every answer is one of
// the embedded files (the page when nothing else fits) with the origin header, and that the
// path it looked up is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utf8.h"
#include "fuzz_support.h"
#include "shell/asset_response.h"
#include "shell/shell_config.h"

namespace {

using tarnwhistle::fuzzing::require;
namespace shell = tarnwhistle::shell;

bool is_file(const shell::WebAssets& assets, std::string_view key) {
  for (const auto& file : assets.files()) {
    if (file.path == key) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const shell::WebAssets assets = shell::embedded_web_assets();
  static const std::string policy = shell::security_policy();
  const std::string_view address(reinterpret_cast<const char*>(data), size);

  const std::string path = shell::request_path(shell::kOrigin, address);
  require(tarnwhistle::is_valid_utf8(path));

  const shell::AssetResponse answer = shell::serve(assets, shell::kOrigin, policy, address);
  require(answer.status == 200 && is_file(assets, answer.served_key));
  require(!answer.headers.empty() && answer.headers.back().first == "Access-Control-Allow-Origin" &&
          answer.headers.back().second == shell::kOrigin);
  const bool html = answer.served_key.ends_with(".html");
  require(answer.headers.size() == (html ? 2u : 1u));
  // The body is the key's file, and an HTML body is valid text.
  require(!html || tarnwhistle::is_valid_utf8(answer.body));
  // A fallback to the page never happens while the exact key names a file.
  require(!is_file(assets, "/" + path) || answer.served_key == "/" + path);
  return 0;
}
