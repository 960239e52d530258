// Bounded whole-file reads: a record is returned exactly as it was when opened, or not at all.
#include "safe_fs/bounded_read.h"

#include <array>

#include "safe_fs/safe_fs.h"

namespace tarnwhistle::safe_fs {

Result<std::string> read_exact_size(const platform::File& file, std::uint64_t size,
                                    std::uint64_t max) {
  if (size > max) {
    return fail(texts::kMetadataSize);
  }
  std::string bytes(static_cast<std::size_t>(size), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    TW_ASSIGN_OR_RETURN(const std::size_t count,
                        filesystem_refused(file.read(std::span(bytes).subspan(filled))));
    if (count == 0) {
      return fail(texts::kMetadataChanged);
    }
    filled += count;
  }
  // One byte more tells a file that grew from one that ended; as size <= max, the total read
  // stays within max + 1.
  std::array<char, 1> probe{};
  TW_ASSIGN_OR_RETURN(const std::size_t extra, filesystem_refused(file.read(probe)));
  if (extra != 0) {
    return fail(texts::kMetadataChanged);
  }
  TW_ASSIGN_OR_RETURN(const std::uint64_t size_after, filesystem_refused(file.size()));
  if (size_after != size) {
    return fail(texts::kMetadataChanged);
  }
  return bytes;
}

Result<std::string> read_bounded(const Path& path, std::uint64_t max) {
  TW_ASSIGN_OR_RETURN(const platform::File file, open_own_file(path));
  TW_ASSIGN_OR_RETURN(const std::uint64_t size, filesystem_refused(file.size()));
  if (size < 1 || size > max) {
    return fail(texts::kMetadataSize);
  }
  return read_exact_size(file, size, max);
}

}  // namespace tarnwhistle::safe_fs
