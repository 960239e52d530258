// The manifest rules after the signature check. The bounds on the archive and the file count come
// before the per-file work, and one set of lower-cased paths serves both collision rules.
#include "release/manifest_rules.h"

#include <algorithm>
#include <string>
#include <unordered_set>

#include "records/parse_json_record.h"
#include "release/check.h"
#include "release/running_version.h"
#include "release/url_rules.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::release {
namespace {

constexpr std::uint64_t kMaxArchiveSize = 2'147'483'647;
constexpr std::size_t kMaxFileCount = 4096;
constexpr std::uint64_t kMaxFileSize = 536'870'912;
constexpr std::uint64_t kMaxTotalSize = 1'073'741'824;

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; });
  return lower;
}

Status check_launcher_version(const Manifest& manifest, const Policy& policy) {
  TW_ASSIGN_OR_RETURN(const Version needed, parse_version(manifest.min_launcher_version));
  TW_ASSIGN_OR_RETURN(const Version policy_version, parse_version(policy.launcher_version));
  TW_TRY(ensure(needed <= policy_version, "Launcher update required"));
  TW_ASSIGN_OR_RETURN(const Version running,
                      parse_version(update_core::running_launcher_version()));
  return ensure(needed <= running, "Launcher update required");
}

Status check_archive(const Archive& archive, const Policy& policy) {
  TW_TRY(check_url(archive.url, "client.zip", policy));
  TW_TRY(ensure(archive.size >= 1 && archive.size <= kMaxArchiveSize, "Archive quota refused"));
  return check_sha256_hex(archive.sha256);
}

Status check_inventory(const std::vector<InventoryFile>& files) {
  TW_TRY(ensure(!files.empty() && files.size() <= kMaxFileCount, "File count refused"));
  std::unordered_set<std::string> lower_paths;
  lower_paths.reserve(files.size());
  std::uint64_t total = 0;
  for (const InventoryFile& file : files) {
    TW_TRY(safe_fs::check_entry_path(file.path));
    TW_TRY(check_sha256_hex(file.sha256));
    TW_TRY(ensure(file.size <= kMaxFileSize && lower_paths.insert(ascii_lower(file.path)).second,
                  "Size/duplicate/case collision refused"));
    // At most 4096 sizes of at most 2^29 each: the sum cannot wrap.
    total += file.size;
  }
  for (const std::string& path : lower_paths) {
    for (std::size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      TW_TRY(ensure(!lower_paths.contains(path.substr(0, slash)), "File/directory collision"));
    }
  }
  return ensure(total <= kMaxTotalSize && contains_game_executable(files),
                "Missing executable/total quota refused");
}

}  // namespace

Result<Manifest> read_verified_manifest(std::string_view bytes, const Policy& policy) {
  TW_ASSIGN_OR_RETURN(Manifest manifest, parse_json_record<Manifest>(bytes));
  TW_TRY(ensure(manifest.format == 1 && manifest.channel == policy.channel &&
                    manifest.sequence <= kMaxSequence &&
                    policy.minimum_sequence <= manifest.sequence,
                "Format/channel/sequence refused"));
  TW_TRY(check_identity(manifest.release_id));
  TW_TRY(check_identity(manifest.build_id));
  TW_TRY(check_identity(manifest.compatibility_id));
  TW_TRY(parse_version(manifest.version));
  TW_TRY(check_launcher_version(manifest, policy));
  TW_TRY(check_archive(manifest.archive, policy));
  TW_TRY(check_inventory(manifest.files));
  return manifest;
}

bool contains_game_executable(const std::vector<InventoryFile>& files) {
  return std::any_of(files.begin(), files.end(),
                     [](const InventoryFile& file) { return file.path == kGameExecutable; });
}

Result<Archive> read_archive(std::string_view text) { return parse_json_text<Archive>(text); }

Result<std::vector<InventoryFile>> read_inventory_files(std::string_view text) {
  auto files = records::read_json_list<InventoryFile>(text);
  if (!files) {
    return fail(strict_json_refused(files.error()));
  }
  return files;
}

}  // namespace tarnwhistle::release
