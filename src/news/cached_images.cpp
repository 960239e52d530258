// The cached image check, run on several threads with the one-by-one result.
#include "news/cached_images.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "common/base64.h"
#include "news/cache.h"
#include "news/canonicalize_image.h"
#include "news/image_quota.h"
#include "news/image_workspace.h"
#include "release/check.h"

namespace tarnwhistle::news {

namespace {

constexpr std::string_view kPngMime = "image/png";

// Steps before the canonicaliser: the length, the prefix and the Base64; the PNG decoded into
// workspace.encoded.
[[nodiscard]] Status decode_data_url(std::string_view url, ImageWorkspace& workspace) {
  TW_TRY(release::ensure(url.size() <= CacheLimits::kMaxImageDataUrlBytes,
                         "News cache image quota refused"));
  TW_TRY(release::ensure(url.starts_with(kPngDataUrlPrefix),
                         "News cache image must be canonical PNG data"));
  if (!base64_decode_strict_into(url.substr(kPngDataUrlPrefix.size()), workspace.encoded)) {
    return fail("News cache image base64 refused");
  }
  return {};
}

[[nodiscard]] Status check_reproduced(std::string_view url, std::string_view png,
                                      std::string_view canonical, std::string& text) {
  constexpr std::string_view kNotCanonical = "News cache image is not canonical";
  TW_TRY(release::ensure(canonical == png, kNotCanonical));
  base64_encode_into(canonical, text);
  return release::ensure(text == url.substr(kPngDataUrlPrefix.size()), kNotCanonical);
}

// One image against `quota`, as the one-by-one check runs it, in the calling thread's workspace.
[[nodiscard]] Status check_one(std::string_view url, ImageQuota& quota,
                               ImageWorkspace& workspace) {
  TW_TRY(decode_data_url(url, workspace));
  TW_ASSIGN_OR_RETURN(const std::string_view canonical,
                      canonicalize_image(workspace.encoded, kPngMime, quota, workspace));
  return check_reproduced(url, workspace.encoded, canonical, workspace.text);
}

// One image checked on its own, with what it charged.
struct Trial {
  Status outcome;
  ImageQuota charge;
};

[[nodiscard]] bool within_run_limits(const ImageQuota& quota) {
  return quota.input_bytes <= ImageLimits::kMaxRunInputBytes &&
         quota.output_bytes <= ImageLimits::kMaxRunOutputBytes &&
         quota.pixels <= ImageLimits::kMaxRunPixels;
}

// The pixel count a PNG's header declares (0 when the bytes are not a PNG with a header). Only
// used to keep the images checked side by side within the run's pixel quota, so that their
// decoded pixels together stay within what one check of the whole cache may hold.
[[nodiscard]] std::uint64_t declared_pixels(std::string_view url) {
  if (!url.starts_with(kPngDataUrlPrefix)) {
    return 0;
  }
  // Signature (8), chunk length (4), "IHDR" (4), width (4), height (4): 24 bytes, 32 in Base64.
  const std::optional<std::string> head =
      base64_decode_strict(url.substr(kPngDataUrlPrefix.size(), 32));
  if (!head || head->size() < 24 || head->compare(12, 4, "IHDR") != 0) {
    return 0;
  }
  const auto be32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      value = (value << 8) | static_cast<unsigned char>((*head)[at + i]);
    }
    return value;
  };
  return std::uint64_t{be32(16)} * be32(20);
}

}  // namespace

std::size_t default_image_workers() {
  return std::clamp<std::size_t>(std::thread::hardware_concurrency() / 4, 1, 8);
}

Status check_cached_images(const std::vector<Article>& articles, std::size_t workers) {
  std::vector<std::string_view> urls;
  for (const Article& article : articles) {
    if (article.image) {
      urls.push_back(*article.image);
    }
  }

  // Side by side only while the declared pixels, in list order, fit the run's pixel quota; the
  // rest are left to the one-by-one pass (which refuses them at that quota anyway).
  std::size_t side_by_side = 0;
  for (std::uint64_t pixels = 0; side_by_side < urls.size(); ++side_by_side) {
    pixels += declared_pixels(urls[side_by_side]);
    if (pixels > ImageLimits::kMaxRunPixels) {
      break;
    }
  }

  std::vector<Trial> trials(urls.size(), Trial{fail("not checked side by side"), {}});
  std::atomic<std::size_t> next{0};
  // Each thread reuses one workspace for all its images.
  const auto work = [&](ImageWorkspace& workspace) {
    for (std::size_t i = next++; i < side_by_side; i = next++) {
      trials[i].outcome = check_one(urls[i], trials[i].charge, workspace);
    }
  };
  ImageWorkspace own;
  const std::size_t threads = std::min(std::max<std::size_t>(workers, 1), side_by_side);
  if (threads <= 1) {
    work(own);
  } else {
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < threads; ++t) {
      pool.emplace_back([&work] {
        ImageWorkspace workspace;
        work(workspace);
      });
    }
    work(own);
  }  // the pool joins here

  ImageQuota shared;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    const ImageQuota& charge = trials[i].charge;
    const ImageQuota after{shared.input_bytes + charge.input_bytes,
                           shared.output_bytes + charge.output_bytes,
                           shared.pixels + charge.pixels};
    if (trials[i].outcome && within_run_limits(after)) {
      shared = after;
      continue;
    }
    // A refusal, or a pass that may owe something to its fresh quota: the one-by-one check
    // decides, and its first refusal is the result.
    TW_TRY(check_one(urls[i], shared, own));
  }
  return {};
}

}  // namespace tarnwhistle::news
