// Sequential reads of one entry's uncompressed bytes: stored bytes as they are, deflated bytes
// through zlib's raw inflate. The entry's CRC-32 is compared with its central record when its
// data ends, that is by the read that follows its last byte.
//
// The reader bounds what it reads by the entry's compressed size, never by its uncompressed
// size: a caller that must cap the output counts the bytes it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <zlib.h>

#include "common/result.h"
#include "safe_zip/archive_walk.h"
#include "safe_zip/byte_source.h"

namespace tarnwhistle::safe_zip {

class EntryReader {
 public:
  // A reader of `entry` over `source`, which must outlive it. Fails only when zlib cannot set up
  // its inflate state.
  [[nodiscard]] static Result<EntryReader> open(const ByteSource& source, const WalkedEntry& entry);

  [[nodiscard]] const std::string& name() const { return name_; }

  // Fills up to buffer.size() bytes (buffer not empty) with the next uncompressed bytes; 0 once
  // the entry has ended and its CRC-32 matched. Errors: "ZIP entry CRC-32 mismatch", "Deflate
  // stream corrupt: {}", "Deflate stream truncated", "Deflate stream ends before its compressed
  // size", "unexpected end of file", or the OS error description of a failed read. Every byte
  // is handed out before the end checks run: the CRC-32 and the trailing-bytes test fail the read
  // that would have given 0, so a caller that counts bytes sees an entry that is too long first.
  // Every read after an error repeats it.
  [[nodiscard]] Result<std::size_t> read(std::span<char> buffer);

 private:
  struct InflateEnd {
    void operator()(z_stream* stream) const;
  };

  EntryReader(const ByteSource& source, const WalkedEntry& entry);
  Result<std::size_t> read_stored(std::span<char> buffer);
  Result<std::size_t> read_deflated(std::span<char> buffer);
  // Called by the read after the last byte: the stream must have used all its bytes, and the
  // CRC-32 must match.
  Status finish();

  const ByteSource* source_;
  std::string name_;
  Method method_;
  std::uint32_t expected_crc_;
  std::uint32_t crc_ = 0;
  std::uint64_t next_;
  std::uint64_t end_;
  // The deflate stream has reached its final block's end.
  bool stream_ended_ = false;
  // The end checks have passed: every later read gives 0.
  bool finished_ = false;
  std::optional<std::string> failure_;
  // Deflated entries only. zlib keeps a pointer back to its stream, so the stream lives on the
  // heap and the reader stays movable.
  std::unique_ptr<z_stream, InflateEnd> stream_;
  std::unique_ptr<char[]> input_;
};

}  // namespace tarnwhistle::safe_zip
