#include "game/hash_file.h"

#include <memory>
#include <span>
#include <utility>

#include "release/check.h"
#include "safe_fs/safe_fs.h"
#include "release/sha256_stream.h"

namespace tarnwhistle::game {

Result<std::string> hash_file(const EngineShared& shared, const std::filesystem::path& path,
                              std::uint64_t expected) {
  TW_ASSIGN_OR_RETURN(platform::File file, safe_fs::open_regular_file(path));
  return hash_open_file(shared, std::move(file), expected);
}

Result<std::string> hash_open_file(const EngineShared& shared, platform::File file,
                                   std::uint64_t expected) {
  TW_ASSIGN_OR_RETURN(const std::uint64_t size, safe_fs::filesystem_refused(file.size()));
  TW_TRY(release::ensure(size == expected, "Installed file size mismatch"));

  release::Sha256Stream digest;
  const auto buffer = std::make_unique_for_overwrite<char[]>(kBlockSize);
  std::uint64_t count = 0;
  while (true) {
    TW_TRY(check_cancelled(shared));
    TW_ASSIGN_OR_RETURN(const std::size_t read, safe_fs::filesystem_refused(file.read(
                                                    std::span<char>(buffer.get(), kBlockSize))));
    if (read == 0) {
      break;
    }
    count += read;
    TW_TRY(release::ensure(count <= expected, "File grew during hash"));
    digest.update(std::string_view(buffer.get(), read));
  }
  TW_TRY(release::ensure(count == expected, "File truncated during hash"));
  TW_ASSIGN_OR_RETURN(const std::uint64_t final_size, safe_fs::filesystem_refused(file.size()));
  TW_TRY(release::ensure(final_size == expected, "File truncated during hash"));
  file.close();
  return digest.finish_hex();
}

}  // namespace tarnwhistle::game
