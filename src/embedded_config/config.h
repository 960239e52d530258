// The configuration compiled into the executable, read and checked as a whole: everything the
// launcher trusts (the release signing key and trust policy) and everything it downloads from.
// There is no unconfigured mode: a consumer that gets an error refuses to go on.
#pragma once

#include <string_view>

#include "common/result.h"
#include "embedded_config/texts.h"
#include "update_core/update_config.h"
#include "news/config.h"
#include "release/trust.h"

namespace tarnwhistle::embedded_config {

// The version this build is: the update text and the trust policy must both name it.
inline constexpr std::string_view kBuildVersion = "2.1.0";

struct EmbeddedConfig {
  // The public key, the distribution configuration and the accepted historical entries.
  release::Trust trust;
  update::UpdateConfig update;
  news::NewsConfig news;
};

// The checks, in this order; the first failure is the result and nothing after it runs:
//   1. the distribution text as one strict DistributionConfig ("Strict JSON refused: {}");
//   2. its policy (release::validate_policy's texts);
//   3. the update text as one strict UpdateConfig ("Strict JSON refused: {}");
//   4. its version (release::parse_version's texts);
//   5. helper_version 2, sequence 1 to 2^53 - 1, minimum_sequence 1 to sequence
//      ("Launcher embedded configuration refused");
//   6. the public key text (release::parse_public_key's texts);
//   7. the historical trust text (release::parse_historical_trust's texts);
//   8. at most 8 historical entries ("Launcher historical trust quota refused");
//   9. each entry's policy, then its key, in list order;
//  10. the launcher publication URLs, "launcher.json" then "launcher.sig", on the policy's origins
//      (release::check_url's texts);
//  11. no fixture ("Production fixture trust refused");
//  12. enabled, and both versions exactly kBuildVersion ("Production version refused");
//  13. both sequence floors at least 2 ("Production sequence floor refused");
//  14. the release manifest URLs, "manifest.json" then "manifest.sig" (release::check_url's texts);
//  15. the news text (news::parse_config_text's texts);
//  16. the news rules (validate_news_config's texts).
// Pure: it reads only the given texts.
[[nodiscard]] Result<EmbeddedConfig> load_from(const Texts& texts);

// load_from the compiled-in texts of the linked flavour. Every call gives the same result.
[[nodiscard]] Result<EmbeddedConfig> load();

}  // namespace tarnwhistle::embedded_config
