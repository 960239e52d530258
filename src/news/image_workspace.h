// Memory that one thread reuses from image to image while it canonicalises a series of them (the
// start-up proof of the cached pictures). A series then touches fresh memory once, for its largest
// image, instead of once for every image: fresh pages cost a page fault each, which made the
// proof several times dearer in a newly started process than its computation, and slowed the
// other programs starting beside it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tarnwhistle::news {

// Decoded pixels: storage that only grows, handed out without being filled first (the decoder
// writes every byte).
class PixelBuffer {
 public:
  // `size` bytes, valid until the next call.
  [[nodiscard]] std::span<std::uint8_t> hold(std::size_t size) {
    if (size > capacity_) {
      data_.reset();  // the old storage goes before the new one is taken
      data_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
      capacity_ = size;
    }
    return {data_.get(), size};
  }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t capacity_ = 0;
};

struct ImageWorkspace {
  std::string encoded;    // an image's bytes, decoded from its data URL
  PixelBuffer pixels;     // the decoded RGBA
  std::string idat;       // the deflated rows of the canonical PNG
  std::string canonical;  // the canonical PNG
  std::string text;       // the canonical PNG in Base64
};

}  // namespace tarnwhistle::news
