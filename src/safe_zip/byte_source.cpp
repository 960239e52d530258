// Exact reads over a byte source and the in-memory source.
#include "safe_zip/byte_source.h"

#include <algorithm>
#include <cstring>

namespace tarnwhistle::safe_zip {
namespace {

// The read-ahead window, and the largest read served from it.
constexpr std::size_t kWindowSize = 64 * 1024;
constexpr std::size_t kLargestWindowRead = 16 * 1024;

}  // namespace

Status read_exact(const ByteSource& source, std::uint64_t offset, std::span<char> buffer) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    TW_ASSIGN_OR_RETURN(const std::size_t count, source.read_at(offset + done, buffer.subspan(done)));
    // The walk only asks for bytes it has proved lie inside the archive, so an early end means
    // the file changed under it.
    if (count == 0) {
      return fail("unexpected end of file");
    }
    done += count;
  }
  return {};
}

Result<std::size_t> FileSource::read_at(std::uint64_t offset, std::span<char> buffer) const {
  if (buffer.empty() || buffer.size() > kLargestWindowRead) {
    return file_.read_at(offset, buffer);
  }
  const auto holds = [&](const Window& window) {
    return offset >= window.offset && offset - window.offset <= window.size &&
           buffer.size() <= window.size - (offset - window.offset);
  };
  if (!holds(windows_[last_])) {
    last_ = 1 - last_;
    Window& window = windows_[last_];
    if (!holds(window)) {
      if (!window.bytes) {
        window.bytes = std::make_unique_for_overwrite<char[]>(kWindowSize);
      }
      // Emptied first, so a failed read leaves no stale bytes claimed.
      window.size = 0;
      TW_ASSIGN_OR_RETURN(window.size,
                          file_.read_at(offset, std::span(window.bytes.get(), kWindowSize)));
      window.offset = offset;
    }
  }
  const Window& window = windows_[last_];
  const std::uint64_t skip = offset - window.offset;
  // After a refill the window may end before the buffer does: only at the end of the file.
  const std::size_t count = std::min<std::uint64_t>(buffer.size(), window.size - skip);
  std::memcpy(buffer.data(), window.bytes.get() + skip, count);
  return count;
}

Result<std::size_t> MemorySource::read_at(std::uint64_t offset, std::span<char> buffer) const {
  if (offset >= bytes_.size()) {
    return std::size_t{0};
  }
  const std::size_t count = std::min<std::uint64_t>(buffer.size(), bytes_.size() - offset);
  std::memcpy(buffer.data(), bytes_.data() + offset, count);
  return count;
}

}  // namespace tarnwhistle::safe_zip
