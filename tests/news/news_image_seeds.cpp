// Writes the seed pictures of the image canonicaliser's fuzz target into the folder it is given
// (fuzz/corpus/news_image): every PNG colour type, bit depth, transparency and interlace
// combination, a noise picture whose canonical PNG is stored uncompressed, the PNG shapes the
// decoder refuses or skips, and JPEG and WebP variants: a few hundred bytes each, 16 KiB for the
// noise picture. Run again after changing the fixtures:
//   build/ci/tests/news/tw_news_image_seeds fuzz/corpus/news_image
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "news/canonical_png.h"
#include "news/canonicalize_image.h"
#include "news/image_fixtures.h"
#include "news/png_bombs.h"

namespace t = tarnwhistle::news::testing;
using tarnwhistle::news::ImageQuota;

namespace {

std::filesystem::path folder;

void write(const std::string& name, const std::string& bytes) {
  std::ofstream(folder / name, std::ios::binary) << bytes;
}

void require(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "seed check failed: %s\n", what);
    std::exit(1);
  }
}

std::string canonical(const std::string& image, const char* mime) {
  ImageQuota quota;
  const auto png = tarnwhistle::news::canonicalize_image(image, mime, quota);
  return png ? *png : "";
}

void png_layouts() {
  struct Type {
    const char* name;
    int color_type;
    std::vector<int> depths;
    bool transparency;  // a tRNS chunk is allowed
  };
  const std::vector<Type> types = {
      {"grey", PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}, true},
      {"rgb", PNG_COLOR_TYPE_RGB, {8, 16}, true},
      {"palette", PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}, true},
      {"grey_alpha", PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}, false},
      {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}, false},
  };
  for (const Type& type : types) {
    for (const int depth : type.depths) {
      for (const bool trns : {false, true}) {
        if (trns && !type.transparency) {
          continue;
        }
        for (const bool interlace : {false, true}) {
          const t::PngRecipe recipe{13, 11, type.color_type, depth, interlace, trns};
          write("png_" + std::string(type.name) + "_" + std::to_string(depth) +
                    (trns ? "_trns" : "") + (interlace ? "_interlaced" : ""),
                t::write_png_fixture(recipe).png);
        }
      }
    }
  }
}

void png_shapes() {
  // Noise: the smallest square whose canonical PNG takes the encoder's fallback, stored blocks of
  // unfiltered rows (zlib's own stored blocks would hold filtered rows).
  std::string noise;
  for (std::uint32_t side = 8; noise.empty(); side += 8) {
    require(side <= 256, "a noise picture takes the stored fallback");
    const std::string source =
        t::libpng_encode_rgba(t::make_pixels(t::Pattern::kNoise, side, side));
    const auto chunks = t::png_chunks(canonical(source, "image/png"));
    const std::uint64_t raw_bytes = std::uint64_t{side} * (side * 4 + 1);
    std::string raw(raw_bytes, '\1');
    uLongf raw_size = raw_bytes;
    const std::string& idat = (*chunks)[1].data;
    if (idat.size() == tarnwhistle::news::stored_zlib_size(raw_bytes) &&
        uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_size,
                   reinterpret_cast<const Bytef*>(idat.data()), idat.size()) == Z_OK) {
      bool unfiltered = true;
      for (std::uint64_t at = 0; at < raw_bytes; at += side * 4 + 1) {
        unfiltered = unfiltered && raw[at] == 0;
      }
      if (unfiltered) {
        noise = source;
      }
    }
  }
  write("png_noise_stored", noise);

  // Ancillary chunks of every kind the decoder skips, and image data in three chunks.
  const t::ImageHeader header{13, 11, 8, PNG_COLOR_TYPE_RGB};
  const std::string rows = t::zlib_zeros(t::image_data_size(header));
  const std::vector<t::Chunk> ancillary = {
      {"gAMA", std::string("\0\0\xb1\x8f", 4), true},
      {"iCCP", std::string("profile\0\0", 9) + t::zlib_of("not a profile"), true},
      {"tEXt", std::string("Title\0news", 10), true},
      {"zTXt", std::string("Comment\0\0", 9) + t::zlib_of("compressed"), true},
      {"iTXt", std::string("Comment\0\1\0fr\0Titre\0", 19) + t::zlib_of("texte"), true},
      {"prVt", "private", true},
  };
  write("png_ancillary_chunks",
        t::png_with_image_data(header, ancillary, t::split_stream(rows, rows.size() / 3 + 1)));

  // Refused: image data after the last row; palette indices beyond a 4-entry palette.
  write("png_data_after_rows",
        t::png_with_image_data({1, 1, 8, PNG_COLOR_TYPE_GRAY}, {}, {t::zlib_zeros(2 + 100)}));
  write("png_palette_index_beyond",
        t::png_with_image_data(
            {8, 2, 4, PNG_COLOR_TYPE_PALETTE}, {{"PLTE", std::string(12, '\x40'), true}},
            {t::zlib_of(std::string("\0\x45\x67\x89\xab\0\xcd\xef\x01\x23", 10))}));
}

void jpegs() {
  write("jpeg_rgb_progressive",
        t::write_jpeg({24, 16, t::JpegColor::kRgb, t::JpegScans::kProgressive}));
  write("jpeg_grey_baseline", t::write_jpeg({24, 16, t::JpegColor::kGrey}));
  write("jpeg_cmyk", t::write_jpeg({16, 16, t::JpegColor::kCmyk}));
  write("jpeg_ycck", t::write_jpeg({16, 16, t::JpegColor::kYcck}));
  t::JpegRecipe arithmetic{24, 16};
  arithmetic.arithmetic = true;
  write("jpeg_arithmetic", t::write_jpeg(arithmetic));
  t::JpegRecipe restarts{24, 32};
  restarts.restart_rows = 1;
  write("jpeg_restart_markers", t::write_jpeg(restarts));
  const std::string twelve = t::with_twelve_bit_samples(t::write_jpeg({16, 16}));
  require(canonical(twelve, "image/jpeg").empty(), "12-bit samples are refused");
  write("jpeg_12_bit", twelve);
}

void webps() {
  const t::Rgba alpha = t::make_pixels(t::Pattern::kAlphaRamp, 12, 8);
  write("webp_lossless_rgba", t::write_webp(alpha, t::WebpKind::kLosslessRgba));
  write("webp_lossy_alpha", t::write_webp(alpha, t::WebpKind::kLossyRgba));
  write("webp_lossless_rgb", t::write_webp(t::make_pixels(t::Pattern::kGradientNoise, 12, 8),
                                           t::WebpKind::kLosslessRgb));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  folder = argv[1];
  std::filesystem::create_directories(folder);
  png_layouts();
  png_shapes();
  jpegs();
  webps();
  return 0;
}
