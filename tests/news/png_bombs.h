// PNG files built chunk by chunk around a chosen zlib stream: decompression bombs (image data
// or compressed text that inflates to gigabytes), image data that runs on after the last row and
// palette indices beyond the palette. Runs of zeros are deflated once, as a block of 1 MiB that
// is then repeated, so a stream of gigabytes takes milliseconds to make.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "news/png_test_support.h"

namespace tarnwhistle::news::testing {

struct ImageHeader {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  int bit_depth = 8;
  int color_type = 0;  // PNG_COLOR_TYPE_*
  bool interlace = false;
};

// Bytes of filtered image data (filter-type bytes included) that `header` calls for, every pass
// of an interlaced image counted.
[[nodiscard]] std::uint64_t image_data_size(const ImageHeader& header);

// A zlib stream of `count` zero bytes with its correct checksum: every row of filter type None
// with every sample 0, and whatever runs on after them.
[[nodiscard]] std::string zlib_zeros(std::uint64_t count);

// The zlib stream of `data` at compression `level` (0: stored blocks, 9: the best).
[[nodiscard]] std::string zlib_of(std::string_view data, int level = 9);

// `stream` cut into pieces of at most `piece` bytes, one IDAT chunk each.
[[nodiscard]] std::vector<std::string> split_stream(std::string_view stream, std::size_t piece);

// A PNG of IHDR from `header`, then `before` (PLTE, tRNS, text...), one IDAT chunk for each
// element of `idat`, then IEND.
[[nodiscard]] std::string png_with_image_data(const ImageHeader& header,
                                              const std::vector<Chunk>& before,
                                              const std::vector<std::string>& idat);

// `count` compressed text chunks, zTXt and iTXt in turn, each inflating to `inflated` bytes.
[[nodiscard]] std::vector<Chunk> text_bombs(int count, std::uint64_t inflated);

}  // namespace tarnwhistle::news::testing
