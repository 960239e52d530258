// The rules a release manifest must pass once its signature is verified: the strict reading of
// its bytes and every channel, sequence, version, URL, size and inventory rule.
#pragma once

#include <string_view>
#include <vector>

#include "common/result.h"
#include "release/manifest_types.h"
#include "release/policy.h"

namespace tarnwhistle::release {

// Reads and checks manifest bytes WHOSE SIGNATURE HAS ALREADY BEEN VERIFIED (verify_manifest
// calls it; nothing else should, except the fuzz target). In this order, the first failure being
// the result:
//  - no byte-order mark ("JSON size/BOM refused"); one strict Manifest, object or array form
//    ("Strict JSON refused: {}");
//  - format 1, the policy's channel, sequence below 2^53 and not below the policy's
//    minimum_sequence ("Format/channel/sequence refused");
//  - release_id, build_id, compatibility_id ("Invalid identity"); version (parse_version's texts);
//  - min_launcher_version parses and is neither above the policy's launcher_version nor above
//    the running launcher's version ("Launcher update required");
//  - archive: check_url with "client.zip", size 1 to 2^31 - 1 ("Archive quota refused"),
//    sha256 ("Invalid SHA256");
//  - 1 to 4096 files ("File count refused"); for each in order: the entry path rule, sha256
//    ("Invalid SHA256"), size at most 512 MiB and no path repeated ignoring ASCII case
//    ("Size/duplicate/case collision refused");
//  - no path, ignoring case, stands where another needs a folder ("File/directory collision");
//  - sizes add up to at most 1 GiB and "Tarnwhistle.exe" is listed
//    ("Missing executable/total quota refused").
[[nodiscard]] Result<Manifest> read_verified_manifest(std::string_view manifest,
                                                      const Policy& policy);

// True when an entry's path is exactly "Tarnwhistle.exe" (letter case as written).
[[nodiscard]] bool contains_game_executable(const std::vector<InventoryFile>& files);

// The strict readers of a manifest's `archive` value and `files` list on their own, with the
// manifest's texts ("Strict JSON refused: {}"); the manifest reader reads both as part of it.
[[nodiscard]] Result<Archive> read_archive(std::string_view text);
[[nodiscard]] Result<std::vector<InventoryFile>> read_inventory_files(std::string_view text);

}  // namespace tarnwhistle::release
