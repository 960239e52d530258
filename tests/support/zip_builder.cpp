// Byte-level ZIP writer for tests.
#include "support/zip_builder.h"

#include <stdexcept>

#include <zlib.h>

#include "release/check.h"

namespace tarnwhistle::testing {
namespace {

void put16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(value >> 16));
}

std::uint16_t length16(std::optional<std::uint16_t> given, const std::string& bytes) {
  return given.value_or(static_cast<std::uint16_t>(bytes.size()));
}

}  // namespace

std::string ZipBuilder::central_record_bytes(const ZipCentralRecord& record,
                                             std::uint32_t local_offset) {
  std::string out;
  put32(out, record.signature);
  put16(out, record.version_made_by);
  put16(out, record.version_needed);
  put16(out, record.flags);
  put16(out, record.method);
  put16(out, record.time);
  put16(out, record.date);
  put32(out, record.crc32);
  put32(out, record.compressed_size);
  put32(out, record.uncompressed_size);
  put16(out, length16(record.name_length, record.name));
  put16(out, length16(record.extra_length, record.extra));
  put16(out, length16(record.comment_length, record.comment));
  put16(out, record.disk_start);
  put16(out, record.internal_attributes);
  put32(out, record.external_attributes);
  put32(out, record.local_offset.value_or(local_offset));
  return out + record.name + record.extra + record.comment;
}

std::string ZipBuilder::end_record_bytes(const ZipEnd& end, std::uint16_t entries,
                                         std::uint32_t central_size,
                                         std::uint32_t central_offset) {
  std::string out;
  put32(out, end.signature);
  put16(out, end.disk);
  put16(out, end.central_disk);
  put16(out, end.disk_entries.value_or(entries));
  put16(out, end.total_entries.value_or(entries));
  put32(out, end.central_size.value_or(central_size));
  put32(out, end.central_offset.value_or(central_offset));
  put16(out, length16(end.comment_length, end.comment));
  return out + end.comment;
}

namespace {

std::string descriptor_bytes(const ZipDescriptor& descriptor) {
  std::string out;
  if (descriptor.with_signature) {
    put32(out, 0x08074b50);
  }
  put32(out, descriptor.crc32);
  put32(out, descriptor.compressed_size);
  put32(out, descriptor.uncompressed_size);
  return out;
}

}  // namespace

std::uint32_t ZipBuilder::crc32_of(std::string_view content) {
  return static_cast<std::uint32_t>(
      crc32_z(0, reinterpret_cast<const Bytef*>(content.data()), content.size()));
}

std::string ZipBuilder::deflate_raw(std::string_view content, int level) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&stream, content.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int code = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (code != Z_STREAM_END) {
    throw std::runtime_error("deflate failed");
  }
  return out;
}

ZipEntry& ZipBuilder::add(std::string_view name, std::string_view content, std::uint16_t method) {
  ZipEntry& entry = entries.emplace_back();
  entry.content = std::string(content);
  entry.data = method == kDeflated ? deflate_raw(content) : std::string(content);
  const std::uint32_t crc = crc32_of(content);
  const auto compressed = static_cast<std::uint32_t>(entry.data.size());
  const auto uncompressed = static_cast<std::uint32_t>(content.size());
  entry.local.method = method;
  entry.local.crc32 = crc;
  entry.local.compressed_size = compressed;
  entry.local.uncompressed_size = uncompressed;
  entry.local.name = std::string(name);
  entry.central.method = method;
  entry.central.crc32 = crc;
  entry.central.compressed_size = compressed;
  entry.central.uncompressed_size = uncompressed;
  entry.central.name = std::string(name);
  return entry;
}

void ZipBuilder::use_descriptor(ZipEntry& entry, bool with_signature) {
  entry.local.flags |= 0x0008;
  entry.central.flags |= 0x0008;
  entry.descriptor = ZipDescriptor{.with_signature = with_signature,
                                   .crc32 = entry.central.crc32,
                                   .compressed_size = entry.central.compressed_size,
                                   .uncompressed_size = entry.central.uncompressed_size};
  entry.local.crc32 = 0;
  entry.local.compressed_size = 0;
  entry.local.uncompressed_size = 0;
}

std::string ZipBuilder::local_header_bytes(const ZipLocalHeader& header) {
  std::string out;
  put32(out, header.signature);
  put16(out, header.version_needed);
  put16(out, header.flags);
  put16(out, header.method);
  put16(out, header.time);
  put16(out, header.date);
  put32(out, header.crc32);
  put32(out, header.compressed_size);
  put32(out, header.uncompressed_size);
  put16(out, length16(header.name_length, header.name));
  put16(out, length16(header.extra_length, header.extra));
  return out + header.name + header.extra;
}

std::string ZipBuilder::build() const {
  std::string out = prefix;
  std::vector<std::uint32_t> offsets;
  for (const ZipEntry& entry : entries) {
    out += entry.gap_before;
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    if (entry.write_local) {
      out += local_header_bytes(entry.local);
      out += entry.data;
      if (entry.descriptor) {
        out += descriptor_bytes(*entry.descriptor);
      }
    }
  }
  out += before_central;
  const auto central_offset = static_cast<std::uint32_t>(out.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out += central_record_bytes(entries[i].central, offsets[i]);
  }
  const auto central_size = static_cast<std::uint32_t>(out.size() - central_offset);
  out += before_end;
  out += end_record_bytes(end, static_cast<std::uint16_t>(entries.size()), central_size,
                          central_offset);
  return out + trailer;
}

std::vector<release::InventoryFile> ZipBuilder::inventory() const {
  std::vector<release::InventoryFile> files;
  for (const ZipEntry& entry : entries) {
    files.push_back({.path = entry.central.name,
                     .size = entry.content.size(),
                     .sha256 = release::sha256_hex(entry.content)});
  }
  return files;
}

release::Manifest ZipBuilder::manifest() const {
  release::Manifest manifest;
  manifest.format = 1;
  manifest.files = inventory();
  return manifest;
}

}  // namespace tarnwhistle::testing
