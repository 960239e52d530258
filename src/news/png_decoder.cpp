// The PNG backend on libpng's progressive-free reading API (not the simplified API, which
// converts gamma). libpng reports errors by longjmp: every call that may jump is made from the
// C-style functions below, whose frames hold only plain data.
#include <png.h>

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

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto* session = static_cast<PngSession*>(png_get_io_ptr(png));
  if (session->size - session->offset < length) {
    png_error(png, "PNG data truncated");
  }
  std::memcpy(out, session->data + session->offset, length);
  session->offset += length;
}

// Creates the reader with the limits and reads every chunk up to the image data. 0 on success.
int png_session_open(PngSession* s, png_uint_32 max_width, png_uint_32 max_height) {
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
  png_set_read_fn(s->png, s, read_bytes);
  png_read_info(s->png, s->info);
  return 0;
}

// Decodes into RGBA rows: palettes, low bit depths and transparency chunks are expanded, grey is
// copied into the three colours and a missing alpha is filled with 255. No gamma handling is
// asked for, so samples are never converted. 0 on success.
int png_session_decode(PngSession* s, png_bytepp rows, png_uint_32 width) {
  if (setjmp(png_jmpbuf(s->png))) {
    return 1;
  }
  png_set_expand(s->png);
  png_set_gray_to_rgb(s->png);
  png_set_filler(s->png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(s->png);
  png_read_update_info(s->png, s->info);
  if (png_get_rowbytes(s->png, s->info) != std::size_t{width} * 4) {
    png_error(s->png, "unexpected row layout");
  }
  png_read_image(s->png, rows);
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
    if (png_session_decode(&session_, rows.data(), width_) != 0) {
      return fail(session_.message);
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
