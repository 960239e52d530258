// The five configuration texts compiled into the executable. Which texts these are is chosen
// when the executable is built, by the configuration flavour it links (config/production for the
// shipped launcher, config/test for the tests and the demo); no file, registry value or option
// can replace them at run time.
#pragma once

#include <string_view>

namespace tarnwhistle::embedded_config {

struct Texts {
  // JSON object: the game release trust policy and the URLs of the release manifest.
  std::string_view distribution;
  // JSON object: this build's version and publication sequence, and the launcher publication URLs.
  std::string_view update;
  // 368 characters of standard Base64: the release signing key's 276-byte public-key blob.
  std::string_view public_key;
  // JSON list of earlier trust entries.
  std::string_view historical;
  // JSON object: the news feed URL and the origins of news downloads.
  std::string_view news;
};

// The compiled-in texts of the linked flavour. Defined by the flavour's library alone.
[[nodiscard]] const Texts& compiled_texts();

}  // namespace tarnwhistle::embedded_config
