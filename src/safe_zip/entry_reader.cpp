// Entry streaming over stored and deflated data, with the CRC-32 check at the end.
#include "safe_zip/entry_reader.h"

#include <algorithm>
#include <climits>

namespace tarnwhistle::safe_zip {
namespace {

// Compressed bytes read per refill of the inflate input.
constexpr std::size_t kInputSize = 64 * 1024;

std::string zlib_error(const z_stream& stream, int code) {
  return wrap_text("Deflate stream corrupt: {}",
                   stream.msg != nullptr ? std::string(stream.msg) : fmt::format("zlib code {}", code));
}

}  // namespace

void EntryReader::InflateEnd::operator()(z_stream* stream) const {
  inflateEnd(stream);
  delete stream;
}

EntryReader::EntryReader(const ByteSource& source, const WalkedEntry& entry)
    : source_(&source),
      name_(entry.name),
      method_(entry.method),
      expected_crc_(entry.crc32),
      next_(entry.data_offset),
      end_(entry.data_offset + entry.compressed_size) {}

Result<EntryReader> EntryReader::open(const ByteSource& source, const WalkedEntry& entry) {
  EntryReader reader(source, entry);
  if (entry.method == Method::kDeflated) {
    auto stream = std::make_unique<z_stream>();
    // Negative window bits: raw deflate data, no zlib or gzip wrapper, as ZIP stores it.
    const int code = inflateInit2(stream.get(), -MAX_WBITS);
    if (code != Z_OK) {
      return fail(zlib_error(*stream, code));
    }
    reader.stream_.reset(stream.release());
    reader.input_ = std::make_unique_for_overwrite<char[]>(kInputSize);
  }
  return reader;
}

Result<std::size_t> EntryReader::read(std::span<char> buffer) {
  if (failure_) {
    return fail(*failure_);
  }
  if (finished_) {
    return std::size_t{0};
  }
  Result<std::size_t> count =
      method_ == Method::kDeflated ? read_deflated(buffer) : read_stored(buffer);
  // The data has ended: the end checks decide whether this read gives 0 or an error. They run
  // only now, after the caller has counted every byte, so an entry that is too long is refused
  // for its length whatever its CRC-32.
  if (count && *count == 0) {
    if (Status ended = finish(); !ended) {
      count = fail(ended.error());
    }
  }
  if (!count) {
    failure_ = count.error();
  }
  return count;
}

Result<std::size_t> EntryReader::read_stored(std::span<char> buffer) {
  const std::size_t wanted = std::min<std::uint64_t>(buffer.size(), end_ - next_);
  if (wanted == 0) {
    return std::size_t{0};
  }
  TW_ASSIGN_OR_RETURN(const std::size_t count, source_->read_at(next_, buffer.first(wanted)));
  if (count == 0) {
    return fail("unexpected end of file");
  }
  next_ += count;
  crc_ = static_cast<std::uint32_t>(
      crc32_z(crc_, reinterpret_cast<const Bytef*>(buffer.data()), count));
  return count;
}

Result<std::size_t> EntryReader::read_deflated(std::span<char> buffer) {
  if (stream_ended_) {
    return std::size_t{0};
  }
  z_stream& stream = *stream_;
  stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
  stream.avail_out = static_cast<uInt>(std::min<std::size_t>(buffer.size(), UINT_MAX));
  while (stream.avail_out > 0) {
    if (stream.avail_in == 0 && next_ < end_) {
      const std::size_t wanted = std::min<std::uint64_t>(kInputSize, end_ - next_);
      TW_ASSIGN_OR_RETURN(const std::size_t count,
                          source_->read_at(next_, std::span(input_.get(), wanted)));
      if (count == 0) {
        return fail("unexpected end of file");
      }
      next_ += count;
      stream.next_in = reinterpret_cast<Bytef*>(input_.get());
      stream.avail_in = static_cast<uInt>(count);
    }
    const int code = inflate(&stream, Z_NO_FLUSH);
    if (code == Z_STREAM_END) {
      stream_ended_ = true;
      break;
    }
    if (code == Z_BUF_ERROR && stream.avail_in == 0 && next_ == end_) {
      // Every compressed byte is used and the stream still wants more.
      return fail("Deflate stream truncated");
    }
    if (code != Z_OK) {
      return fail(zlib_error(stream, code));
    }
  }
  const std::size_t count = buffer.size() - stream.avail_out;
  crc_ = static_cast<std::uint32_t>(
      crc32_z(crc_, reinterpret_cast<const Bytef*>(buffer.data()), count));
  return count;
}

Status EntryReader::finish() {
  finished_ = true;
  // Bytes left after the final block would be data no other reader sees the same way.
  if (method_ == Method::kDeflated && (stream_->avail_in != 0 || next_ != end_)) {
    return fail("Deflate stream ends before its compressed size");
  }
  if (crc_ != expected_crc_) {
    return fail("ZIP entry CRC-32 mismatch");
  }
  return {};
}

}  // namespace tarnwhistle::safe_zip
