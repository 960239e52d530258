// The sample distribution of the demo and of the end-to-end window run: the files a distribution
// server publishes for the test flavour's origin (https://dist.tarnwhistle.test), signed with the
// test flavour's release key, laid out under one folder as their URL paths name them:
//
//   updates/game/desktop/manifest.json, manifest.sig   the signed game release
//   files/<sequence>-<build>/client.zip                 its archive (the fake game client inside)
//   news/desktop/news.json, news/img/*                  the news feed and its PNG, JPEG, WebP
//   updates/launcher/desktop/launcher.json, .sig        the signed newer launcher publication
//   updates/launcher/desktop/<sequence>/TarnwhistleLauncher.exe
//
// The same inputs always give the same bytes, so writing it again changes nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "common/result.h"
#include "support/signing_kit.h"

namespace tarnwhistle::demo {

struct DistributionInputs {
  const testing::SigningKey* key = nullptr;
  // The launcher build that the publication offers; some bytes are appended so that it is a
  // different executable of the same version.
  std::filesystem::path launcher;
  // Incompressible bytes added to the game payload, so an install shows its byte progress.
  std::uint64_t payload_bytes = 24ull << 20;
};

// What was written, for the caller's summary.
struct Written {
  std::string game_version;
  std::uint64_t archive_bytes = 0;
  std::size_t articles = 0;
  std::uint64_t publication_sequence = 0;
};

// Writes every file under `root` (created when missing), each through a temporary name and a
// rename, so a reader never sees one half written. Fails with the file that could not be written.
[[nodiscard]] Result<Written> write_distribution(const std::filesystem::path& root,
                                                 const DistributionInputs& inputs);

}  // namespace tarnwhistle::demo
