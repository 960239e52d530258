/*
 * Serves a digest from the map only when the freshly opened file has the same identity as the one
 * held under that path. Otherwise it hashes the open file and keeps it held together with its
 * identity and digest.
 */
#include "update/held_digests.h"

#include <optional>
#include <utility>

#include "safe_fs/safe_fs.h"
#include "update/executable_hash.h"

namespace tarnwhistle::update_core {

Result<std::string> HeldDigests::sha256(const std::filesystem::path& path) {
  TW_ASSIGN_OR_RETURN(platform::File file, safe_fs::open_regular_file(path));
  const Result<platform::FileIdentity> identity = platform::identity_of(file);
  if (identity) {
    const std::lock_guard lock(mutex_);
    const auto held = held_.find(path);
    if (held != held_.end() && held->second.identity == *identity) {
      return held->second.digest;
    }
  }
  TW_ASSIGN_OR_RETURN(std::string digest, sha256_open_executable(file));
  // Without an identity the file is neither matched nor held, so such a file is hashed on every
  // call.
  if (identity) {
    const std::lock_guard lock(mutex_);
    held_.insert_or_assign(path, Held{std::move(file), *identity, digest});
  }
  return digest;
}

}  // namespace tarnwhistle::update_core
