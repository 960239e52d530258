// The JPEG backend on libjpeg-turbo. libjpeg's default error handler ends the process; here it
// is replaced by one that records the message and jumps back into the C-style function that made
// the call. Every warning counts as an error: libjpeg only warns about corrupt or truncated data
// and would otherwise hand back grey filler as if it were the picture.
// jpeglib.h uses size_t and FILE without including their headers.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <cstring>

#include "news/image_decoder.h"

namespace tarnwhistle::news {
namespace {

struct JpegErrors {
  jpeg_error_mgr manager;  // first, so the library's pointer is also ours
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

struct JpegProgress {
  jpeg_progress_mgr manager;  // first, as above
  int max_scans;
};

// Everything libjpeg touches, in one plain struct that outlives every jump.
struct JpegSession {
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  JpegProgress progress;
  bool created;
};

[[noreturn]] void jump_with_message(j_common_ptr cinfo) {
  auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, errors->message);
  std::longjmp(errors->jump, 1);
}

void on_error_exit(j_common_ptr cinfo) { jump_with_message(cinfo); }

void on_message(j_common_ptr cinfo, int level) {
  if (level < 0) {
    jump_with_message(cinfo);  // a warning: corrupt or truncated data
  }
}

void on_progress(j_common_ptr cinfo) {
  const auto* progress = reinterpret_cast<JpegProgress*>(cinfo->progress);
  const auto* dinfo = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (cinfo->is_decompressor && dinfo->input_scan_number > progress->max_scans) {
    auto* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    std::snprintf(errors->message, sizeof errors->message,
                  "progressive JPEG has more than %d scans", progress->max_scans);
    std::longjmp(errors->jump, 1);
  }
}

// Creates the decompressor over the bytes and reads the headers. 0 on success.
int jpeg_session_open(JpegSession* s, const unsigned char* data, unsigned long size) {
  s->cinfo.err = jpeg_std_error(&s->errors.manager);
  s->errors.manager.error_exit = on_error_exit;
  s->errors.manager.emit_message = on_message;
  if (setjmp(s->errors.jump)) {
    return 1;
  }
  jpeg_create_decompress(&s->cinfo);
  s->created = true;
  s->progress.manager.progress_monitor = on_progress;
  s->cinfo.progress = &s->progress.manager;
  jpeg_mem_src(&s->cinfo, data, size);
  jpeg_read_header(&s->cinfo, TRUE);
  return 0;
}

// Decodes straight into RGBA rows (libjpeg-turbo's extended colour space: grey and colour alike,
// alpha 255). 0 on success.
int jpeg_session_decode(JpegSession* s, unsigned char* rgba, JDIMENSION width) {
  if (setjmp(s->errors.jump)) {
    return 1;
  }
  s->cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&s->cinfo);
  if (s->cinfo.output_components != 4 || s->cinfo.output_width != width) {
    std::snprintf(s->errors.message, sizeof s->errors.message, "unexpected output layout");
    return 1;
  }
  while (s->cinfo.output_scanline < s->cinfo.output_height) {
    JSAMPROW row = rgba + std::size_t{s->cinfo.output_scanline} * width * 4;
    jpeg_read_scanlines(&s->cinfo, &row, 1);
  }
  jpeg_finish_decompress(&s->cinfo);
  return 0;
}

void jpeg_session_close(JpegSession* s) {
  if (s->created) {
    jpeg_destroy_decompress(&s->cinfo);
  }
}

class JpegDecoder final : public ImageDecoder {
 public:
  JpegDecoder() { std::memset(&session_, 0, sizeof session_); }
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;
  ~JpegDecoder() override { jpeg_session_close(&session_); }

  Status open(std::string_view bytes, int max_scans) {
    session_.progress.max_scans = max_scans;
    if (jpeg_session_open(&session_, reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<unsigned long>(bytes.size())) != 0) {
      return fail(jpeg_header_refused(session_.errors.message));
    }
    return {};
  }

  Status apply_limits(const DecodeLimits& limits) override {
    TW_TRY(check_sides(width(), height(), limits));
    session_.cinfo.mem->max_memory_to_use = static_cast<long>(limits.max_allocation);
    return {};
  }
  std::uint32_t width() const override { return session_.cinfo.image_width; }
  std::uint32_t height() const override { return session_.cinfo.image_height; }
  PixelLayout layout() const override {
    if (session_.cinfo.data_precision != 8) {
      return PixelLayout::kOther;
    }
    switch (session_.cinfo.jpeg_color_space) {
      case JCS_GRAYSCALE:
        return PixelLayout::kGrey;
      case JCS_YCbCr:
      case JCS_RGB:
        return PixelLayout::kRgb;
      default:  // CMYK, YCCK and anything else
        return PixelLayout::kOther;
    }
  }

  Status decode_rgba(std::span<std::uint8_t> rgba) override {
    if (jpeg_session_decode(&session_, rgba.data(), width()) != 0) {
      return fail(session_.errors.message);
    }
    return {};
  }

 private:
  JpegSession session_;
};

}  // namespace

Result<std::unique_ptr<ImageDecoder>> open_jpeg_decoder(std::string_view bytes, int max_scans) {
  auto decoder = std::make_unique<JpegDecoder>();
  TW_TRY(decoder->open(bytes, max_scans));
  return decoder;
}

}  // namespace tarnwhistle::news
