// Positioned reads over an archive's bytes. The archive walk and the ZIP reader read through this
// seam only, so the same code serves an open file and, for the fuzz target, bytes in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "common/result.h"
#include "platform/file.h"

namespace tarnwhistle::safe_zip {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The total length in bytes; a failure is the OS error description.
  [[nodiscard]] virtual Result<std::uint64_t> size() const = 0;
  // Up to buffer.size() bytes at `offset`; 0 at or past the end. A failure is the OS error
  // description.
  [[nodiscard]] virtual Result<std::size_t> read_at(std::uint64_t offset,
                                                    std::span<char> buffer) const = 0;
};

// Exactly buffer.size() bytes at `offset`. A read failure gives its OS error description, an end
// of the bytes before the buffer is full gives "unexpected end of file"; callers wrap either.
[[nodiscard]] Status read_exact(const ByteSource& source, std::uint64_t offset,
                                std::span<char> buffer);

// An open file, owned and closed with the source. A small read is served from one of two windows
// of the file, each read ahead in one call: the walk and the reader ask for many small pieces
// that lie one after another (central records and their names; a local header, its name and a
// small entry's data), alternating between the central directory and the entries, and on a
// many-file archive the calls, not the bytes, are the cost. Larger reads go to the file
// directly. Not for use from two threads at once.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(platform::File file) : file_(std::move(file)) {}
  [[nodiscard]] Result<std::uint64_t> size() const override { return file_.size(); }
  [[nodiscard]] Result<std::size_t> read_at(std::uint64_t offset,
                                            std::span<char> buffer) const override;

 private:
  struct Window {
    // Allocated by the first small read that needs it.
    std::unique_ptr<char[]> bytes;
    std::uint64_t offset = 0;
    std::size_t size = 0;
  };

  platform::File file_;
  mutable Window windows_[2];
  // The window that served the last read; the other one is refilled next.
  mutable std::size_t last_ = 0;
};

// Borrowed bytes in memory; they must outlive the source.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  [[nodiscard]] Result<std::uint64_t> size() const override { return bytes_.size(); }
  [[nodiscard]] Result<std::size_t> read_at(std::uint64_t offset,
                                            std::span<char> buffer) const override;

 private:
  std::string_view bytes_;
};

}  // namespace tarnwhistle::safe_zip
