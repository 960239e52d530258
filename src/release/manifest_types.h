// The signed game release manifest as a record: the release, its archive and the inventory of
// every file of the game payload. Verification lives in release/manifest.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/record.h"

namespace tarnwhistle::release {

struct Archive {
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;

  static constexpr std::string_view kRecordName = "Archive";
  static constexpr auto fields() {
    return std::tuple{records::field("url", &Archive::url), records::field("size", &Archive::size),
                      records::field("sha256", &Archive::sha256)};
  }
  friend bool operator==(const Archive&, const Archive&) = default;
};

struct InventoryFile {
  std::string path;
  std::uint64_t size = 0;
  std::string sha256;

  static constexpr std::string_view kRecordName = "InventoryFile";
  static constexpr auto fields() {
    return std::tuple{records::field("path", &InventoryFile::path),
                      records::field("size", &InventoryFile::size),
                      records::field("sha256", &InventoryFile::sha256)};
  }
  friend bool operator==(const InventoryFile&, const InventoryFile&) = default;
};

struct Manifest {
  std::uint64_t format = 0;
  std::string channel;
  std::uint64_t sequence = 0;
  std::string release_id;
  std::string version;
  std::string build_id;
  std::string compatibility_id;
  std::string min_launcher_version;
  Archive archive;
  std::vector<InventoryFile> files;

  static constexpr std::string_view kRecordName = "Manifest";
  static constexpr auto fields() {
    return std::tuple{records::field("format", &Manifest::format),
                      records::field("channel", &Manifest::channel),
                      records::field("sequence", &Manifest::sequence),
                      records::field("release_id", &Manifest::release_id),
                      records::field("version", &Manifest::version),
                      records::field("build_id", &Manifest::build_id),
                      records::field("compatibility_id", &Manifest::compatibility_id),
                      records::field("min_launcher_version", &Manifest::min_launcher_version),
                      records::field("archive", &Manifest::archive),
                      records::field("files", &Manifest::files)};
  }
  friend bool operator==(const Manifest&, const Manifest&) = default;
};

// The game executable at the payload root, letter case as written.
inline constexpr std::string_view kGameExecutable = "Tarnwhistle.exe";

}  // namespace tarnwhistle::release
