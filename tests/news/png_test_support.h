// PNG helpers for tests: the chunk list of a PNG, a reference decoder (libpng's simplified
// reader, which is fine for the 8-bit RGBA files checked here), synthetic pixels, and fixtures
// written by libpng's own encoder with any colour type, bit depth, palette or interlace.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwhistle::news::testing {

struct Chunk {
  std::string type;
  std::string data;
  bool crc_ok = false;
};

// The chunks after the signature; nothing when the signature or a chunk's framing is broken.
std::optional<std::vector<Chunk>> png_chunks(std::string_view png);

// A PNG holding `chunks` after the signature, each with its correct CRC.
std::string png_from_chunks(const std::vector<Chunk>& chunks);

struct Rgba {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// Decodes any PNG to 8-bit RGBA with libpng's simplified reader; nothing on failure.
std::optional<Rgba> reference_decode_png(std::string_view png);

// Synthetic pixels, reproducible from the seed.
enum class Pattern { kSolid, kGradient, kGradientNoise, kNoise, kAlphaRamp };
Rgba make_pixels(Pattern pattern, std::uint32_t width, std::uint32_t height,
                 std::uint32_t seed = 1);

// What libpng's writer is asked to produce.
struct PngRecipe {
  std::uint32_t width = 8;
  std::uint32_t height = 8;
  int color_type = 6;  // PNG_COLOR_TYPE_*
  int bit_depth = 8;
  bool interlace = false;
  bool transparency = false;  // a tRNS chunk (palette alpha, or a transparent grey/RGB colour)
  std::uint32_t seed = 1;
  bool random_samples = true;  // false: every sample 0
};
// A PNG written by libpng from synthetic samples; also gives the RGBA that a correct decoder
// must produce from it.
struct PngFixture {
  std::string png;
  Rgba expected;
};
PngFixture write_png_fixture(const PngRecipe& recipe);

// A 8-bit RGBA PNG written by libpng at compression level 1 with every filter (the benchmarks'
// reference writer).
std::string libpng_encode_rgba(const Rgba& image, int level = 1);

}  // namespace tarnwhistle::news::testing
