// The PNG backend on libpng's sequential reading API (not the simplified API, which
// converts gamma). libpng reports errors by longjmp: every call that may jump is made from the
// C-style functions below, whose frames hold only plain data.
//
// Work stays bounded by the pixels, however the file is made: ancillary chunks (text, profiles,
// anything the canonical form drops) are skipped unread, so compressed text is never inflated;
// image data beyond the last row is corrupt, and libpng is stopped as soon as it asks for more
// of it instead of inflating it all to find the end of the stream.
#include <png.h>

#include <fmt/format.h>

#include <array>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "news/image_decoder.h"
#include "news/png_animation.h"

namespace tarnwhistle::news {
namespace {

// Everything libpng touches, in one plain struct that outlives every jump.
struct PngSession {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  std::size_t offset = 0;
  // Rows the image data holds (every pass of an interlaced image) and rows decoded so far; once
  // they are equal, what libpng still reads while the image is read is the stream's tail.
  std::uint64_t rows_expected = 0;
  std::uint64_t rows_decoded = 0;
  bool reading_image = false;
  std::size_t tail_bytes = 0;
  // Bytes libpng holds now, and the most it may hold.
  std::uint64_t allocated = 0;
  std::uint64_t max_allocation = 0;
  char message[256] = {};
};

// libpng's allocations carry their size in front, so the count can be kept exactly.
constexpr std::size_t kHeader = alignof(std::max_align_t);

png_voidp counting_malloc(png_structp png, png_alloc_size_t size) {
  auto* session = static_cast<PngSession*>(png_get_mem_ptr(png));
  if (size > session->max_allocation - session->allocated) {
    return nullptr;  // libpng turns this into its own out-of-memory error
  }
  auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
  if (block == nullptr) {
    return nullptr;
  }
  std::memcpy(block, &size, sizeof size);
  session->allocated += size;
  return block + kHeader;
}

void counting_free(png_structp png, png_voidp pointer) {
  if (pointer == nullptr) {
    return;
  }
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  png_alloc_size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  // libpng frees its read struct after the mem pointer is gone; only count while it is set.
  if (auto* session = static_cast<PngSession*>(png_get_mem_ptr(png))) {
    session->allocated -= size;
  }
  std::free(block);
}

void on_error(png_structp png, png_const_charp message) {
  auto* session = static_cast<PngSession*>(png_get_error_ptr(png));
  std::snprintf(session->message, sizeof session->message, "%s", message);
  png_longjmp(png, 1);
}

// Warnings (a damaged ancillary chunk, which libpng then drops) do not stop the decode.
void on_warning(png_structp, png_const_charp) {}

// After the last row a stream holds only its end code and checksum, and the chunk framing
// around them; a few kilobytes leave room for any encoder's flush blocks and chunk sizes.
constexpr std::size_t kMaxTailBytes = 4096;

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* session = static_cast<PngSession*>(png_get_io_ptr(png));
  if (session->reading_image && session->rows_decoded == session->rows_expected) {
    session->tail_bytes += length;
    if (session->tail_bytes > kMaxTailBytes) {
      png_error(png, "image data continues after the last row");
    }
  }
  if (session->size - session->offset < length) {
    png_error(png, "PNG data truncated");
  }
  std::memcpy(out, session->data + session->offset, length);
  session->offset += length;
}

// Called by libpng for every row it decodes, pass by pass; changes nothing in the row.
void count_row(png_structp png, png_row_infop, png_bytep) {
  ++static_cast<PngSession*>(png_get_user_transform_ptr(png))->rows_decoded;
}

// The rows libpng decodes: every row, or for an interlaced image every row of every pass that
// holds pixels.
std::uint64_t rows_in_image_data(png_uint_32 width, png_uint_32 height, bool interlaced) {
  if (!interlaced) {
    return height;
  }
  std::uint64_t rows = 0;
  for (int pass = 0; pass < 7; ++pass) {
    if (PNG_PASS_COLS(width, pass) != 0) {
      rows += PNG_PASS_ROWS(height, pass);
    }
  }
  return rows;
}

// libpng checks that IHDR came first only in the chunks it reads itself ("missing IHDR"), not in
// those it skips unread. So the first chunk is checked here, in libpng's wording: the chunk's
// type (letters as they are, any other byte in hex), then the fault. 0 when the first chunk is
// IHDR, or when the data is too short to name one (libpng then finds it truncated).
int check_header_first(PngSession* s) {
  constexpr std::size_t kTypeOffset = 12;  // signature (8), length (4)
  if (s->size < kTypeOffset + 4 || std::memcmp(s->data + kTypeOffset, "IHDR", 4) == 0) {
    return 0;
  }
  std::size_t used = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const unsigned char c = s->data[kTypeOffset + i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    char* at = s->message + used;
    const std::size_t room = sizeof s->message - used;
    used += static_cast<std::size_t>(letter ? std::snprintf(at, room, "%c", c)
                                            : std::snprintf(at, room, "[%02x]", c));
  }
  std::snprintf(s->message + used, sizeof s->message - used, ": missing IHDR");
  return 1;
}

// Creates the reader with the limits and reads every chunk up to the image data. 0 on success.
int png_session_open(PngSession* s, png_uint_32 max_width, png_uint_32 max_height) {
  if (check_header_first(s) != 0) {
    return 1;
  }
  s->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, s, on_error, on_warning, s,
                                    counting_malloc, counting_free);
  if (s->png == nullptr) {
    std::snprintf(s->message, sizeof s->message, "cannot create the PNG reader");
    return 1;
  }
  if (setjmp(png_jmpbuf(s->png))) {
    return 1;
  }
  s->info = png_create_info_struct(s->png);
  if (s->info == nullptr) {
    png_error(s->png, "cannot create the PNG information");
  }
  png_set_user_limits(s->png, max_width, max_height);
  png_set_chunk_malloc_max(s->png, s->max_allocation);
  // Every chunk but IHDR, PLTE, tRNS, IDAT and IEND is skipped without being read into memory
  // (and without libpng's check that IHDR came before it: see check_header_first).
  png_set_keep_unknown_chunks(s->png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_set_read_fn(s->png, s, read_bytes);
  png_read_info(s->png, s->info);
  return 0;
}

// Decodes into RGBA rows: low bit depths and transparency chunks are expanded, grey is copied
// into the three colours and a missing alpha is filled with 255. A palette image is read as one
// index byte a pixel at the start of each row instead, and given its colours afterwards, so
// that an index beyond the palette can be told from a colour. No gamma handling is asked for,
// so samples are never converted. 0 on success.
int png_session_decode(PngSession* s, png_bytepp rows, png_uint_32 width, bool palette) {
  if (setjmp(png_jmpbuf(s->png))) {
    return 1;
  }
  if (palette) {
    png_set_packing(s->png);
  } else {
    png_set_expand(s->png);
    png_set_gray_to_rgb(s->png);
    png_set_filler(s->png, 0xff, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(s->png);
  png_set_read_user_transform_fn(s->png, count_row);
  png_set_user_transform_info(s->png, s, 0, 0);
  // From here on libpng's benign errors are corrupt pixel data: image data after the last row
  // ("Too much image data", "Extra compressed data"), a damaged stream end, a palette index
  // beyond the palette.
  png_set_benign_errors(s->png, 0);
  png_read_update_info(s->png, s->info);
  if (png_get_rowbytes(s->png, s->info) != std::size_t{width} * (palette ? 1 : 4)) {
    png_error(s->png, "unexpected row layout");
  }
  s->rows_expected =
      rows_in_image_data(width, png_get_image_height(s->png, s->info),
                         png_get_interlace_type(s->png, s->info) != PNG_INTERLACE_NONE);
  s->reading_image = true;
  png_read_image(s->png, rows);
  s->reading_image = false;
  png_read_end(s->png, nullptr);
  return 0;
}

void png_session_close(PngSession* s) {
  if (s->png != nullptr) {
    png_destroy_read_struct(&s->png, s->info != nullptr ? &s->info : nullptr, nullptr);
  }
}

PixelLayout layout_of(int color_type, int bit_depth, bool transparency) {
  if (bit_depth > 8) {
    return PixelLayout::kOther;
  }
  switch (color_type) {
    case PNG_COLOR_TYPE_GRAY:
      return transparency ? PixelLayout::kGreyAlpha : PixelLayout::kGrey;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return PixelLayout::kGreyAlpha;
    case PNG_COLOR_TYPE_PALETTE:
    case PNG_COLOR_TYPE_RGB:
      return transparency ? PixelLayout::kRgba : PixelLayout::kRgb;
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return PixelLayout::kRgba;
    default:
      return PixelLayout::kOther;
  }
}

// Gives each row of palette indices (one byte a pixel at the start of its RGBA row) its colours,
// and the alpha of the transparency chunk, as libpng's expansion does; an index beyond the
// palette is corrupt pixel data.
Status expand_palette(png_structp png, png_infop info, std::span<std::uint8_t> rgba,
                      std::uint32_t width, std::uint32_t height) {
  png_colorp colours = nullptr;
  int entries = 0;
  png_get_PLTE(png, info, &colours, &entries);
  png_bytep alphas = nullptr;
  int alpha_count = 0;
  if (png_get_valid(png, info, PNG_INFO_tRNS) != 0) {
    png_get_tRNS(png, info, &alphas, &alpha_count, nullptr);
  }
  std::array<std::array<std::uint8_t, 4>, 256> table{};
  for (int i = 0; i < entries; ++i) {
    table[i] = {colours[i].red, colours[i].green, colours[i].blue,
                i < alpha_count ? alphas[i] : std::uint8_t{0xff}};
  }
  for (std::uint32_t y = 0; y < height; ++y) {
    std::uint8_t* row = rgba.data() + std::size_t{y} * width * 4;
    // Backwards, so that no index is overwritten before it is read.
    for (std::uint32_t x = width; x-- > 0;) {
      const std::uint8_t index = row[x];
      if (index >= entries) {
        return fail(fmt::format("palette index {} is beyond the {}-entry palette", index, entries));
      }
      std::memcpy(row + std::size_t{x} * 4, table[index].data(), 4);
    }
  }
  return {};
}

class PngDecoder final : public ImageDecoder {
 public:
  PngDecoder() = default;
  PngDecoder(const PngDecoder&) = delete;
  PngDecoder& operator=(const PngDecoder&) = delete;
  ~PngDecoder() override { png_session_close(&session_); }

  Status open(std::string_view bytes, const DecodeLimits& limits) {
    session_.data = reinterpret_cast<const unsigned char*>(bytes.data());
    session_.size = bytes.size();
    session_.max_allocation = limits.max_allocation;
    if (png_session_open(&session_, limits.max_width, limits.max_height) != 0) {
      return fail(png_header_refused(session_.message));
    }
    width_ = png_get_image_width(session_.png, session_.info);
    height_ = png_get_image_height(session_.png, session_.info);
    layout_ = layout_of(png_get_color_type(session_.png, session_.info),
                        png_get_bit_depth(session_.png, session_.info),
                        png_get_valid(session_.png, session_.info, PNG_INFO_tRNS) != 0);
    return {};
  }

  // Applied when the reader was created.
  Status apply_limits(const DecodeLimits&) override { return {}; }
  std::uint32_t width() const override { return width_; }
  std::uint32_t height() const override { return height_; }
  PixelLayout layout() const override { return layout_; }

  Status decode_rgba(std::span<std::uint8_t> rgba) override {
    std::vector<png_bytep> rows(height_);
    for (std::uint32_t y = 0; y < height_; ++y) {
      rows[y] = rgba.data() + std::size_t{y} * width_ * 4;
    }
    const bool palette = png_get_color_type(session_.png, session_.info) == PNG_COLOR_TYPE_PALETTE;
    if (png_session_decode(&session_, rows.data(), width_, palette) != 0) {
      return fail(session_.message);
    }
    if (palette) {
      return expand_palette(session_.png, session_.info, rgba, width_, height_);
    }
    return {};
  }

 private:
  PngSession session_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  PixelLayout layout_ = PixelLayout::kOther;
};

}  // namespace

Result<std::unique_ptr<ImageDecoder>> open_png_decoder(std::string_view bytes,
                                                       const DecodeLimits& limits) {
  // The bit depth of the IHDR chunk that the standard puts first.
  constexpr std::size_t kBitDepthOffset = 24;
  if (bytes.size() <= kBitDepthOffset) {
    return fail("News PNG high bit depth refused");
  }
  const auto depth = static_cast<unsigned char>(bytes[kBitDepthOffset]);
  if (depth != 1 && depth != 2 && depth != 4 && depth != 8) {
    return fail("News PNG high bit depth refused");
  }
  auto decoder = std::make_unique<PngDecoder>();
  TW_TRY(decoder->open(bytes, limits));
  const Result<bool> animated = png_declares_animation(bytes);
  if (!animated) {
    return fail(png_animation_invalid(animated.error()));
  }
  if (*animated) {
    return fail("News animated PNG refused");
  }
  return decoder;
}

}  // namespace tarnwhistle::news
