/*
 * Produces JPEG and WebP test inputs by running libjpeg's and libwebp's encoders on synthetic RGBA
 * pixels, and derives further inputs by editing bytes. A baseline JPEG's frame marker is
 * relabelled as 12-bit, an animated WebP header is assembled by hand, and chunks are spliced into
 * a PNG through png_chunks and png_from_chunks. Each writer returns an owned std::string copy and
 * frees the encoder's buffer. When an encoder or an edit cannot proceed, the process ends instead
 * of returning an error.
 */
#include "news/image_fixtures.h"

// jpeglib.h uses size_t and FILE without including their headers.
#include <jpeglib.h>
#include <webp/encode.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace tarnwhistle::news::testing {
namespace {

// Builds a progressive script with one interleaved DC scan of all components, then one
// single-component AC scan for each coefficient 1 to 63. For 3 components that is 1 + 3 × 63 = 190
// scans. Fields left value-initialised keep the DC scan at Ss = Se = 0 with no successive
// approximation.
std::vector<jpeg_scan_info> one_scan_per_coefficient(int components) {
  std::vector<jpeg_scan_info> scans;
  jpeg_scan_info dc{};
  dc.comps_in_scan = components;
  for (int c = 0; c < components; ++c) {
    dc.component_index[c] = c;
  }
  scans.push_back(dc);
  for (int c = 0; c < components; ++c) {
    for (int k = 1; k < 64; ++k) {
      jpeg_scan_info ac{};
      ac.comps_in_scan = 1;
      ac.component_index[0] = c;
      ac.Ss = k;
      ac.Se = k;
      scans.push_back(ac);
    }
  }
  return scans;
}

}  // namespace

std::string write_jpeg(const JpegRecipe& recipe) {
  // When recipe.pixels is set, that image's own width and height are used and recipe.width and
  // recipe.height are ignored.
  const Rgba image = recipe.pixels != nullptr
                         ? *recipe.pixels
                         : make_pixels(recipe.pattern, recipe.width, recipe.height);
  int components = 3;
  J_COLOR_SPACE in_space = JCS_RGB;
  if (recipe.color == JpegColor::kGrey) {
    components = 1;
    in_space = JCS_GRAYSCALE;
  } else if (recipe.color == JpegColor::kCmyk || recipe.color == JpegColor::kYcck) {
    components = 4;
    in_space = JCS_CMYK;
  }
  std::vector<unsigned char> samples(std::size_t{image.width} * image.height * components);
  for (std::size_t i = 0; i < std::size_t{image.width} * image.height; ++i) {
    for (int c = 0; c < components; ++c) {
      // Source pixels are RGBA, 4 bytes each. Grey takes the green byte (index 1); three
      // components take R, G and B; four take all of RGBA as the CMYK inputs. With 3 components,
      // pixel 2 fills samples[6..8] from pixels[8..10].
      samples[i * components + c] = image.pixels[i * 4 + (components == 1 ? 1 : c)];
    }
  }

  // The default error handler ends the process: a fixture libjpeg refuses is a fault of the test.
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  // libjpeg requires the error manager to be installed before jpeg_create_compress.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = components;
  cinfo.in_color_space = in_space;
  // jpeg_set_defaults picks the JPEG colour space from in_color_space, so in_color_space must be
  // set first. For kYcck, jpeg_set_colorspace then overrides the CMYK choice.
  jpeg_set_defaults(&cinfo);
  if (recipe.color == JpegColor::kYcck) {
    jpeg_set_colorspace(&cinfo, JCS_YCCK);
  }
  // TRUE forces baseline-compatible quantisation tables.
  jpeg_set_quality(&cinfo, recipe.quality, TRUE);
  cinfo.arith_code = recipe.arithmetic ? TRUE : FALSE;
  cinfo.restart_in_rows = recipe.restart_rows;
  // The scan script is declared at function scope, so it stays alive while jpeg_start_compress and
  // the scanline writes read cinfo.scan_info.
  std::vector<jpeg_scan_info> script;
  if (recipe.scans == JpegScans::kProgressive) {
    jpeg_simple_progression(&cinfo);
  } else if (recipe.scans == JpegScans::kOneScanPerCoefficient) {
    script = one_scan_per_coefficient(components);
    cinfo.scan_info = script.data();
    cinfo.num_scans = static_cast<int>(script.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    // One row per call. The offset uses next_scanline, which libjpeg advances after each written
    // row.
    JSAMPROW row = samples.data() + std::size_t{cinfo.next_scanline} * image.width * components;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The buffer that libjpeg's memory destination filled is copied out first, then released.
  std::string out(reinterpret_cast<char*>(buffer), size);
  std::free(buffer);
  return out;
}

std::string with_twelve_bit_samples(std::string_view jpeg) {
  std::string out(jpeg);
  // The search matches only a baseline frame marker. A progressive or arithmetic-coded input has a
  // different marker, so it aborts here.
  const std::size_t sof = out.find("\xff\xc0");
  if (sof == std::string::npos) {
    std::abort();
  }
  out[sof + 1] = '\xc1';
  out[sof + 4] = 12;  // after the marker and the segment length
  return out;
}

std::string write_webp(const Rgba& image, WebpKind kind) {
  std::uint8_t* output = nullptr;
  std::size_t size = 0;
  const int width = static_cast<int>(image.width);
  const int height = static_cast<int>(image.height);
  std::vector<std::uint8_t> rgb;
  // Drops every fourth byte to make tightly packed RGB. This is built for every kind but read only
  // by the two RGB encoders.
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    rgb.insert(rgb.end(), image.pixels.begin() + static_cast<std::ptrdiff_t>(i),
               image.pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
  }
  switch (kind) {
    case WebpKind::kLosslessRgba:
      size = WebPEncodeLosslessRGBA(image.pixels.data(), width, height, width * 4, &output);
      break;
    case WebpKind::kLosslessRgb:
      size = WebPEncodeLosslessRGB(rgb.data(), width, height, width * 3, &output);
      break;
    case WebpKind::kLossy:
      size = WebPEncodeRGB(rgb.data(), width, height, width * 3, 90.0f, &output);
      break;
    case WebpKind::kLossyRgba:
      size = WebPEncodeRGBA(image.pixels.data(), width, height, width * 4, 90.0f, &output);
      break;
  }
  // The WebP encoders return 0 on failure.
  if (size == 0) {
    std::abort();
  }
  std::string out(reinterpret_cast<char*>(output), size);
  WebPFree(output);
  return out;
}

std::string animated_webp_header(std::uint32_t width, std::uint32_t height) {
  const auto le24 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16)};
  };
  std::string vp8x("VP8X\x0a\0\0\0", 8);
  vp8x += '\x02';  // the animation flag
  vp8x += std::string(3, '\0');
  // Width and height are stored less one as 24-bit little-endian. For example, width 300 is stored
  // as 299 and written as the bytes 2B 01 00.
  vp8x += le24(width - 1) + le24(height - 1);
  std::string anim("ANIM\x06\0\0\0", 8);
  anim += std::string("\xff\xff\xff\xff\0\0", 6);  // background colour, loop count
  const std::string body = "WEBP" + vp8x + anim;
  std::string riff = "RIFF";
  // The RIFF size counts everything after its own field: "WEBP" (4), VP8X (8 + 10), and ANIM (8 +
  // 6), for 36 bytes.
  const auto size = static_cast<std::uint32_t>(body.size());
  riff += std::string{static_cast<char>(size), static_cast<char>(size >> 8),
                      static_cast<char>(size >> 16), static_cast<char>(size >> 24)};
  return riff + body;
}

std::string with_actl(std::string_view png, ActlPlace place) {
  // The dereference assumes png parses. begin() + 1 relies on IHDR being first, and end() - 1
  // relies on IEND being last.
  std::vector<Chunk> chunks = *png_chunks(png);
  // One frame, played endlessly.
  const Chunk actl{"acTL", std::string("\0\0\0\1\0\0\0\0", 8), true};
  if (place == ActlPlace::kBeforeImageData) {
    chunks.insert(chunks.begin() + 1, actl);
  } else {
    chunks.insert(chunks.end() - 1, actl);
  }
  return png_from_chunks(chunks);
}

std::string with_padding_chunk(std::string_view png, std::size_t size) {
  std::vector<Chunk> chunks = *png_chunks(png);
  // Inserted right after IHDR, ahead of any PLTE or image data. The data is `size` bytes, each
  // 'p'.
  chunks.insert(chunks.begin() + 1, Chunk{"pdDg", std::string(size, 'p'), true});
  return png_from_chunks(chunks);
}

}  // namespace tarnwhistle::news::testing
