// The accepted launcher state, launcher-state.json: which launcher publication the installation
// has accepted, and the replay rule that keeps the self-update monotonic. A downloaded publication
// may replace what is installed only when it is newer, or when it is exactly the publication
// already accepted.
//
// Two kinds of state are valid. An initial state (no digest, no token) claims only that the
// installed launcher is the build that was shipped: it carries this build's sequence and
// version, and a missing file reads as one. An accepted state (digest and token) is
// authenticated by its transaction folder: the publication kept there must verify, historical
// keys allowed, and match the state's sequence, version and digest. The reader never repairs,
// rewrites or removes the file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/result.h"
#include "update/context.h"
#include "update/publication.h"
#include "update_core/records.h"

namespace tarnwhistle::update_core {

inline constexpr std::string_view kStateFileName = "launcher-state.json";
inline constexpr std::size_t kStateMaxBytes = 4096;

// Format 1, this build's sequence and version, no digest, no token.
[[nodiscard]] update::State initial_state(const update::Context& context);

// The valid state, in this order: none on disk gives the initial state; otherwise read whole
// (1 to 4096 bytes, safe_fs::read_bounded's texts), strict update::State ("JSON size/BOM
// refused", "Strict JSON refused: {}"), format 1 and sequence 1 to 2^53 - 1 ("Launcher state
// refused"), a three-part version ("Invalid version", "Version out of range"), digest and token
// both present or both null ("Launcher state authentication reference missing"); an initial state
// must be this build's ("Launcher initial state identity refused"); an accepted one is checked
// against the publication in transaction-<token> ("Launcher token refused", "Bootstrap entry
// open to other users refused" for that folder or its two files, the file texts,
// verify_publication's texts, "Launcher accepted state identity refused").
[[nodiscard]] Result<update::State> read_state(const update::Context& context);

// A publication that passed the replay rule, with the exact bytes that were verified (what the
// engine hashes for the state it writes).
struct DownloadedPublication {
  std::string bytes;
  update::Manifest manifest;
};

// Reads launcher.json (at most 4096 bytes) and launcher.sig (at most 256) of `folder` ("Bootstrap
// entry open to other users refused" unless the folder and both files are the user's own),
// verifies them with the current key only, reads the state, and applies the replay rule: a lower
// sequence is refused, a higher one accepted; an equal one only when the bytes hash to the
// accepted state's digest, or, against an initial state, when the version is this build's and
// the launcher target named by the active pointer hashes to the publication's digest (those two
// are consulted only then, and their failures pass unchanged). A refusal is "Launcher replay
// refused".
[[nodiscard]] Result<DownloadedPublication> verify_downloaded_publication(
    const update::Context& context, const std::filesystem::path& folder);

}  // namespace tarnwhistle::update_core
