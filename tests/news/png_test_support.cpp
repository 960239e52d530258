/*
 * Splits a PNG into chunks and builds one from them, decodes PNGs with libpng's simplified reader,
 * and writes fixtures with libpng's encoder. Chunks are framed as a big-endian length, the type,
 * the data, then a zlib CRC-32 over type and data. write_png_fixture and libpng_encode_rgba each
 * fill a WriteJob and hand it to libpng_write, which owns the setjmp that catches libpng errors;
 * both abort when libpng refuses. write_png_fixture draws samples from a seeded xorshift32
 * generator and, alongside the rows it gives libpng, fills the RGBA that a correct decoder must
 * return.
 */
#include "news/png_test_support.h"

#include <png.h>
#include <zlib.h>

#include <cstring>

namespace tarnwhistle::news::testing {
namespace {

// Reads four bytes big-endian; the caller must guarantee that four bytes are readable. The cast to
// unsigned char keeps high bytes from being sign-extended.
std::uint32_t read_u32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
}

// Big-endian, low 8 bits of each shift: 13 is appended as 00 00 00 0D.
void append_u32(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v >> 24);
  out += static_cast<char>(v >> 16);
  out += static_cast<char>(v >> 8);
  out += static_cast<char>(v);
}

// A small reproducible generator (xorshift32).
struct Random {
  std::uint32_t state;
  // One xorshift32 step; the high byte of the new state is returned, so equal seeds give equal
  // byte sequences.
  std::uint8_t next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<std::uint8_t>(state >> 24);
  }
};

// libpng's write callback: every block libpng emits is appended to the std::string registered as
// io pointer in libpng_write.
void write_to_string(png_structp png, png_bytep data, png_size_t length) {
  static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}
// Output stays in memory, so there is nothing to flush.
void flush_nothing(png_structp) {}

// Sample value of `bits` bits stretched to 8 bits, as a PNG decoder expands it.
std::uint8_t expand_sample(unsigned value, int bits) {
  // Scales by 255 / (2^bits - 1): 2-bit 3 gives 255, 4-bit 15 gives 255. Depth 8 passes through;
  // for 16-bit the caller passes the high byte.
  switch (bits) {
    case 1:
      return value ? 255 : 0;
    case 2:
      return static_cast<std::uint8_t>(value * 85);
    case 4:
      return static_cast<std::uint8_t>(value * 17);
    default:
      return static_cast<std::uint8_t>(value);
  }
}

// Everything libpng's writer is given, so that the function that holds its setjmp has no C++
// object whose destructor a longjmp could skip.
struct WriteJob {
  // The string that write_to_string appends to.
  std::string* out;
  png_uint_32 width, height;
  int bit_depth, color_type;
  bool interlace;
  // A palette_size of 0 writes no PLTE; palette_alpha, when set, takes precedence over
  // transparent.
  const png_color* palette;
  int palette_size;
  const png_byte* palette_alpha;
  const png_color_16* transparent;
  // One pointer per row, height of them, each holding one byte per sub-byte sample (see
  // png_set_packing).
  png_bytep* rows;
  int level;  // -1: libpng's default
  bool all_filters;
};

// Returns false when libpng's error handler longjmps back here; only plain pointers live in this
// frame, so no destructor is skipped.
bool libpng_write(const WriteJob* job) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // setjmp returns nonzero only on the jump back from an error, after which both structs are
  // freed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, job->out, write_to_string, flush_nothing);
  // A negative level keeps libpng's default zlib level.
  if (job->level >= 0) {
    png_set_compression_level(png, job->level);
  }
  if (job->all_filters) {
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  }
  png_set_IHDR(png, info, job->width, job->height, job->bit_depth, job->color_type,
               job->interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (job->palette_size != 0) {
    png_set_PLTE(png, info, job->palette, job->palette_size);
  }
  // The palette form gives one alpha per palette entry; the other form marks a single grey or RGB
  // colour as transparent.
  if (job->palette_alpha != nullptr) {
    png_set_tRNS(png, info, job->palette_alpha, job->palette_size, nullptr);
  } else if (job->transparent != nullptr) {
    png_set_tRNS(png, info, nullptr, 0, job->transparent);
  }
  png_write_info(png, info);
  // Must follow png_write_info: rows hold one sample per byte, and packing squeezes them into 1-,
  // 2- or 4-bit fields.
  if (job->bit_depth < 8) {
    png_set_packing(png);
  }
  // png_write_image runs the Adam7 passes itself when the header asks for interlace.
  png_write_image(png, job->rows);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

// Walks from byte 8. Each chunk takes 12 framing bytes plus its data: a 13-byte IHDR spans 25
// bytes, moving `at` from 8 to 33. A bad CRC is only recorded in crc_ok; a signature alone yields
// an empty list.
std::optional<std::vector<Chunk>> png_chunks(std::string_view png) {
  if (png.size() < 8 || png.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8)) {
    return std::nullopt;
  }
  std::vector<Chunk> chunks;
  std::size_t at = 8;
  while (at < png.size()) {
    if (png.size() - at < 12) {
      return std::nullopt;
    }
    const std::uint32_t length = read_u32(png.data() + at);
    // Written as a subtraction, which the check above keeps from underflowing, so a length near
    // 2^32 cannot wrap the sum.
    if (png.size() - at - 12 < length) {
      return std::nullopt;
    }
    Chunk chunk;
    chunk.type = std::string(png.substr(at + 4, 4));
    chunk.data = std::string(png.substr(at + 8, length));
    // The CRC covers type and data (length + 4 bytes), not the length field.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4);
    chunk.crc_ok = crc == read_u32(png.data() + at + 8 + length);
    chunks.push_back(std::move(chunk));
    at += 12 + length;
  }
  return chunks;
}

// Each length and CRC is recomputed from the chunk, so crc_ok is ignored when writing.
std::string png_from_chunks(const std::vector<Chunk>& chunks) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  for (const Chunk& chunk : chunks) {
    append_u32(out, static_cast<std::uint32_t>(chunk.data.size()));
    const std::string body = chunk.type + chunk.data;
    out += body;
    append_u32(out, static_cast<std::uint32_t>(
                        crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
  }
  return out;
}

// The header is read first; the format is then set to RGBA, so libpng converts any colour type and
// depth, and the buffer is sized by PNG_IMAGE_SIZE for that format.
std::optional<Rgba> reference_decode_png(std::string_view png) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  Rgba out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
  // A row stride of 0 means rows packed at width * 4 bytes.
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    return std::nullopt;
  }
  return out;
}

// gx spreads x over 0..255: at width 5, x = 2 gives 2 * 255 / 4 = 127; a width of 1 divides by 1,
// so gx is 0. The noise patterns draw from the generator pixel by pixel, so a seed fixes the
// image.
Rgba make_pixels(Pattern pattern, std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
  Rgba image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  Random random{seed * 2654435761u + 1};
  std::uint8_t* p = image.pixels.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x, p += 4) {
      const auto gx = static_cast<std::uint8_t>(x * 255 / (width > 1 ? width - 1 : 1));
      const auto gy = static_cast<std::uint8_t>(y * 255 / (height > 1 ? height - 1 : 1));
      switch (pattern) {
        case Pattern::kSolid:
          p[0] = 40, p[1] = 90, p[2] = 200, p[3] = 255;
          break;
        case Pattern::kGradient:
          p[0] = gx, p[1] = gy, p[2] = static_cast<std::uint8_t>((gx + gy) / 2), p[3] = 255;
          break;
        case Pattern::kGradientNoise:
          p[0] = static_cast<std::uint8_t>(gx + (random.next() & 7));
          p[1] = static_cast<std::uint8_t>(gy + (random.next() & 7));
          p[2] = static_cast<std::uint8_t>((gx + gy) / 2 + (random.next() & 7));
          p[3] = 255;
          break;
        case Pattern::kNoise:
          p[0] = random.next(), p[1] = random.next(), p[2] = random.next(), p[3] = random.next();
          break;
        case Pattern::kAlphaRamp:
          // x + y wraps modulo 256 in the alpha channel.
          p[0] = gx, p[1] = 128, p[2] = gy, p[3] = static_cast<std::uint8_t>(x + y);
          break;
      }
    }
  }
  return image;
}

PngFixture write_png_fixture(const PngRecipe& recipe) {
  const int channels = recipe.color_type == PNG_COLOR_TYPE_GRAY         ? 1
                       : recipe.color_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2
                       : recipe.color_type == PNG_COLOR_TYPE_RGB        ? 3
                       : recipe.color_type == PNG_COLOR_TYPE_RGB_ALPHA  ? 4
                                                                        : 1;  // palette index
  // For 16-bit, the high byte is the checked sample and the low byte is random.
  const int sample_bytes = recipe.bit_depth == 16 ? 2 : 1;
  // 8 and 16 bits both give 255; 4 bits give 15.
  const unsigned max_value = recipe.bit_depth >= 8 ? 255u : (1u << recipe.bit_depth) - 1;
  Random random{recipe.seed * 2246822519u + 7};

  PngFixture fixture;
  fixture.expected = {recipe.width, recipe.height,
                      std::vector<std::uint8_t>(std::size_t{recipe.width} * recipe.height * 4)};

  // Palette: entry i is a fixed colour; with transparency its alpha is 255 - 17 i.
  std::vector<png_color> palette;
  std::vector<png_byte> palette_alpha;
  // A palette of 2^bit_depth entries covers every index the samples can take. Entry 3 has alpha
  // 255 - 51 = 204, and alphas repeat every 16 entries.
  const unsigned palette_size = recipe.color_type == PNG_COLOR_TYPE_PALETTE ? max_value + 1 : 0;
  for (unsigned i = 0; i < palette_size; ++i) {
    palette.push_back(png_color{static_cast<png_byte>(i * 37), static_cast<png_byte>(255 - i * 11),
                                static_cast<png_byte>(i * 5 + 3)});
    palette_alpha.push_back(static_cast<png_byte>(255 - 17 * (i % 16)));
  }
  // The transparent colour of a grey or RGB image: sample value 0 in every channel.
  png_color_16 transparent{};

  std::vector<std::vector<png_byte>> rows(recipe.height);
  for (std::uint32_t y = 0; y < recipe.height; ++y) {
    rows[y].resize(std::size_t{recipe.width} * channels * sample_bytes);
    for (std::uint32_t x = 0; x < recipe.width; ++x) {
      unsigned samples[4] = {};
      for (int c = 0; c < channels; ++c) {
        // Every fourth pixel is all zero, so a transparent colour is met.
        samples[c] =
            (x + y) % 4 == 0 || !recipe.random_samples ? 0 : random.next() % (max_value + 1);
        if (sample_bytes == 2) {
          rows[y][(std::size_t{x} * channels + c) * 2] = static_cast<png_byte>(samples[c]);
          rows[y][(std::size_t{x} * channels + c) * 2 + 1] = static_cast<png_byte>(random.next());
        } else {
          rows[y][std::size_t{x} * channels + c] = static_cast<png_byte>(samples[c]);
        }
      }
      std::uint8_t* out = fixture.expected.pixels.data() + (std::size_t{y} * recipe.width + x) * 4;
      // samples starts zeroed, so reading samples[2] for grey is harmless.
      const bool all_zero = samples[0] == 0 && samples[1] == 0 && samples[2] == 0;
      switch (recipe.color_type) {
        case PNG_COLOR_TYPE_GRAY: {
          const std::uint8_t g = expand_sample(samples[0], recipe.bit_depth);
          out[0] = out[1] = out[2] = g;
          // With tRNS, the transparent grey is 0, so only sample 0 turns transparent.
          out[3] = recipe.transparency && samples[0] == 0 ? 0 : 255;
          break;
        }
        case PNG_COLOR_TYPE_GRAY_ALPHA:
          out[0] = out[1] = out[2] = static_cast<std::uint8_t>(samples[0]);
          out[3] = static_cast<std::uint8_t>(samples[1]);
          break;
        case PNG_COLOR_TYPE_RGB:
          out[0] = static_cast<std::uint8_t>(samples[0]);
          out[1] = static_cast<std::uint8_t>(samples[1]);
          out[2] = static_cast<std::uint8_t>(samples[2]);
          out[3] = recipe.transparency && all_zero ? 0 : 255;
          break;
        case PNG_COLOR_TYPE_RGB_ALPHA:
          for (int c = 0; c < 4; ++c) {
            out[c] = static_cast<std::uint8_t>(samples[c]);
          }
          break;
        case PNG_COLOR_TYPE_PALETTE:
          out[0] = palette[samples[0]].red;
          out[1] = palette[samples[0]].green;
          out[2] = palette[samples[0]].blue;
          out[3] = recipe.transparency ? palette_alpha[samples[0]] : 255;
          break;
      }
    }
  }

  // These pointers reach into `rows`, which must outlive the write.
  std::vector<png_bytep> pointers;
  for (auto& row : rows) {
    pointers.push_back(row.data());
  }
  // Palette images get per-entry alpha; grey and RGB get the all-zero transparent colour.
  const bool palette_transparency = recipe.transparency && palette_size != 0;
  const WriteJob job{&fixture.png,
                     recipe.width,
                     recipe.height,
                     recipe.bit_depth,
                     recipe.color_type,
                     recipe.interlace,
                     palette.data(),
                     static_cast<int>(palette_size),
                     palette_transparency ? palette_alpha.data() : nullptr,
                     recipe.transparency && !palette_transparency ? &transparent : nullptr,
                     pointers.data(),
                     -1,
                     false};
  if (!libpng_write(&job)) {
    std::abort();  // a fixture that libpng refuses is a fault of the test
  }
  return fixture;
}

std::string libpng_encode_rgba(const Rgba& image, int level) {
  std::string out;
  // Row y starts at y * width * 4; pixels must hold width * height * 4 bytes.
  std::vector<png_bytep> pointers;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    pointers.push_back(const_cast<png_bytep>(image.pixels.data()) +
                       std::size_t{y} * image.width * 4);
  }
  // Plain 8-bit RGBA without PLTE or tRNS, at the caller's level, with all filters enabled.
  const WriteJob job{&out,    image.width, image.height, 8,       PNG_COLOR_TYPE_RGB_ALPHA, false,
                     nullptr, 0,           nullptr,      nullptr, pointers.data(),          level,
                     true};
  if (!libpng_write(&job)) {
    std::abort();
  }
  return out;
}

}  // namespace tarnwhistle::news::testing
