// The bounds of image canonicalisation: per image, and cumulative over one run (one refresh or
// one cache load), so the total work of a run is bounded however the server sizes its images.
#pragma once

#include <cstdint>

namespace tarnwhistle::news {

// The counters of one run, all 0 at its start and shared by its images in article order.
struct ImageQuota {
  std::uint64_t input_bytes = 0;   // image bytes given to the canonicaliser so far
  std::uint64_t output_bytes = 0;  // canonical PNG bytes produced so far
  std::uint64_t pixels = 0;        // width x height of every image decoded so far
};

struct ImageLimits {
  static constexpr std::uint64_t kMaxImageBytes = 4'194'304;
  static constexpr std::uint64_t kMaxRunInputBytes = 12'582'912;
  static constexpr std::uint64_t kMaxRunOutputBytes = 12'582'912;
  static constexpr std::uint64_t kMaxRunPixels = 16'777'216;
  static constexpr std::uint64_t kMaxPngBytes = 4'194'304;
  static constexpr std::uint32_t kMaxSide = 4096;
  // Most bytes one decode may allocate.
  static constexpr std::uint64_t kMaxDecodeAllocation = 134'217'728;
  // Most scans a progressive JPEG may have: real encoders write about ten; a file with thousands
  // of tiny scans makes the decoder redo its work each time (a "scan bomb").
  static constexpr int kMaxJpegScans = 100;
};

}  // namespace tarnwhistle::news
