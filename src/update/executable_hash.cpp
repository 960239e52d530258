// Streamed executable hashing and the verified copy.
#include "update/executable_hash.h"

#include <array>
#include <memory>

#include "common/fault_point.h"
#include "release/check.h"
#include "release/sha256_stream.h"
#include "safe_fs/place_new_file.h"
#include "safe_fs/safe_fs.h"
#include "safe_fs/write_behind.h"

namespace tarnwhistle::update_core {
namespace {

using Buffer = std::array<char, ExecutableLimits::kChunkBytes>;

}  // namespace

Result<std::string> sha256_open_executable(const platform::File& file) {
  // The size is taken before any read, so an empty or oversized file is refused without reading a
  // byte.
  TW_ASSIGN_OR_RETURN(const std::uint64_t size, safe_fs::filesystem_refused(file.size()));
  TW_TRY(release::ensure(size >= 1 && size <= ExecutableLimits::kMaxBytes,
                         kExecutableSizeRefused));
  release::Sha256Stream digest;
  const auto buffer = std::make_unique<Buffer>();
  std::uint64_t total = 0;
  while (true) {
    // Each read names its offset, so the hash does not depend on where the file's position stands.
    TW_ASSIGN_OR_RETURN(const std::size_t got,
                        safe_fs::filesystem_refused(file.read_at(total, *buffer)));
    if (got == 0) {
      break;
    }
    total += got;
    // Growth is caught before the extra bytes are hashed: with a size of 100 and a file grown to
    // 200 before the first read, that read returns 200, the total exceeds 100, and the file is
    // refused.
    TW_TRY(release::ensure(total <= size, kExecutableChanged));
    digest.update(std::string_view(buffer->data(), got));
  }
  TW_ASSIGN_OR_RETURN(const std::uint64_t size_after, safe_fs::filesystem_refused(file.size()));
  // Shrinking is caught here: a 100-byte file cut to 80 during the read ends with a total of 80,
  // and a change after the last read shows in the second size.
  TW_TRY(release::ensure(total == size && size_after == size, kExecutableChanged));
  return digest.finish_hex();
}

Result<std::string> sha256_file(const std::filesystem::path& path) {
  TW_ASSIGN_OR_RETURN(const platform::File file, safe_fs::open_regular_file(path));
  return sha256_open_executable(file);
}

Result<std::optional<std::string>> hash_if_present(const std::filesystem::path& path) {
  TW_ASSIGN_OR_RETURN(const bool exists, safe_fs::path_exists(path));
  if (!exists) {
    // Absence is not an error; anything that is present must hash.
    return std::optional<std::string>();
  }
  TW_ASSIGN_OR_RETURN(std::string digest, sha256_file(path));
  return std::optional<std::string>(std::move(digest));
}

Status copy_with_hash(const std::filesystem::path& source, const std::filesystem::path& destination,
                      std::string_view expected) {
  TW_ASSIGN_OR_RETURN(const platform::File from, safe_fs::open_regular_file(source));
  const auto buffer = std::make_unique<Buffer>();
  const safe_fs::NewFileContent content{
      [&](const platform::File& to) -> Status {
        // The copy is flushed once whole; what is copied goes to the disk meanwhile.
        safe_fs::WriteBehind write_behind(to);
        std::uint64_t offset = 0;
        while (true) {
          TW_ASSIGN_OR_RETURN(const std::size_t got,
                              safe_fs::filesystem_refused(from.read_at(offset, *buffer)));
          // The copy ends where the source's reads end, not at a size taken in advance.
          if (got == 0) {
            return {};
          }
          TW_TRY(safe_fs::filesystem_refused(
              to.write_all(std::string_view(buffer->data(), got))));
          TW_TRY(write_behind.appended(got));
          offset += got;
          fault_point("update.new_copy");
          // A source that keeps growing never fills the disk: the copy fails its hash anyway.
          TW_TRY(release::ensure(offset <= ExecutableLimits::kMaxBytes, kExecutableSizeRefused));
        }
      },
      [&](const platform::File& copy, safe_fs::Placed) -> Status {
        // The copy is reread from its own file, so the size and change checks apply to it, and a
        // source altered during the copy yields a digest that does not match.
        TW_ASSIGN_OR_RETURN(const std::string digest, sha256_open_executable(copy));
        return release::ensure(digest == expected, kCopyHashRefused);
      },
      0755};
  TW_TRY(safe_fs::place_new_file(destination, content));
  return {};
}

}  // namespace tarnwhistle::update_core
