// The launcher publication, launcher.json, and its one check: a small signed JSON document that
// announces a launcher build (version, sequence, the smallest helper that may install it, and
// the URL, size and SHA-256 of its executable), with a detached RSA signature, launcher.sig.
//
//   sizes -> signature (current key, then historical keys where allowed) -> record guard ->
//   strict parse -> format and sequence -> floor (fresh publications only) -> version ->
//   helper version -> executable size -> digest text -> URL on the verifying key's origins
//
// The exact bytes as served are what is signed and stored; they are never re-encoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "common/result.h"
#include "records/record.h"
#include "release/policy.h"
#include "update/context.h"

namespace tarnwhistle::update {

struct Manifest {
  std::uint64_t format = 0;              // 1
  std::uint64_t sequence = 0;            // orders publications; 1 to 2^53 - 1
  std::string version;                   // three-part version
  std::uint64_t min_helper_version = 0;  // the oldest helper that may install this build
  std::string url;                       // the executable, ending in "TarnwhistleLauncher.exe"
  std::uint64_t size = 0;                // the executable's bytes, 1 to 512 MiB
  std::string sha256;                    // the executable's digest

  static constexpr std::string_view kRecordName = "Manifest";
  static constexpr auto fields() {
    return std::tuple{records::field("format", &Manifest::format),
                      records::field("sequence", &Manifest::sequence),
                      records::field("version", &Manifest::version),
                      records::field("min_helper_version", &Manifest::min_helper_version),
                      records::field("url", &Manifest::url), records::field("size", &Manifest::size),
                      records::field("sha256", &Manifest::sha256)};
  }
  friend bool operator==(const Manifest&, const Manifest&) = default;
};

}  // namespace tarnwhistle::update

namespace tarnwhistle::update_core {

inline constexpr std::size_t kPublicationMaxBytes = 4096;
inline constexpr std::size_t kPublicationSignatureBytes = 256;
inline constexpr std::string_view kPublicationFileName = "launcher.json";
inline constexpr std::string_view kPublicationSignatureFileName = "launcher.sig";
inline constexpr std::string_view kLauncherFileName = "TarnwhistleLauncher.exe";

// Whether keys of the historical trust list may verify a publication. A freshly downloaded
// publication must be signed by the current key and reach the floor; a publication accepted
// earlier is re-verified with the historical keys too and without the floor.
enum class HistoricalKeys { kRefused, kAllowed };

// What the document checks depend on besides the bytes.
struct PublicationRules {
  HistoricalKeys historical = HistoricalKeys::kRefused;
  std::uint64_t floor = 0;           // lowest sequence of a fresh publication
  std::uint64_t helper_version = 0;  // this build's helper version
  // The origins the executable may come from: the policy of the key that verified.
  const release::Policy* policy = nullptr;
};

// The checks after the signature, in order: "JSON size/BOM refused", "Strict JSON refused: {}",
// "Launcher publication format or sequence refused", "Launcher publication below floor" (only
// when historical keys are refused), "Invalid version" / "Version out of range", "Newer launcher
// helper required", "Launcher executable size refused", "Invalid SHA256", and the texts of
// release::check_url for the URL with the name "TarnwhistleLauncher.exe".
[[nodiscard]] Result<update::Manifest> check_publication_document(std::string_view publication,
                                                                  const PublicationRules& rules);

// The whole check: "Launcher metadata size refused" (publication not 1 to 4096 bytes, or a
// signature other than 256 bytes) before any key is tried; "Launcher signature refused" when no
// allowed key verifies (the current key first, then each historical key in list order where
// allowed; the first that verifies decides the policy); then check_publication_document. Reads
// nothing from disk.
[[nodiscard]] Result<update::Manifest> verify_publication(const update::Context& context,
                                                          std::string_view publication,
                                                          std::string_view signature,
                                                          HistoricalKeys historical);

}  // namespace tarnwhistle::update_core
