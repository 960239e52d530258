// Exact reads over a byte source and the in-memory source.
#include "safe_zip/byte_source.h"

#include <algorithm>
#include <cstring>

namespace tarnwhistle::safe_zip {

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

Result<std::size_t> MemorySource::read_at(std::uint64_t offset, std::span<char> buffer) const {
  if (offset >= bytes_.size()) {
    return std::size_t{0};
  }
  const std::size_t count = std::min<std::uint64_t>(buffer.size(), bytes_.size() - offset);
  std::memcpy(buffer.data(), bytes_.data() + offset, count);
  return count;
}

}  // namespace tarnwhistle::safe_zip
