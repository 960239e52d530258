// Turns one downloaded or cached article image into its canonical PNG: checked against its
// declared type and the per-image and per-run quotas, decoded under strict limits to 8-bit RGBA,
// and encoded again by the canonical PNG encoder. A canonical PNG given back with "image/png"
// comes out as the very same bytes.
//
// Flow: input quotas -> magic and MIME -> decoder (headers) -> limits -> dimensions -> pixel
// quota -> layout -> decode to RGBA -> output quota -> canonical PNG. The first failure ends it;
// the caller then abandons the whole run, so counters charged by a refused image are never used.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "news/image_quota.h"
#include "news/image_workspace.h"

namespace tarnwhistle::news {

// The canonical PNG bytes of `image`, declared as `mime` (the download's MIME essence, or
// "image/png" for a cached image), charging `quota`. Texts, in the order they are checked:
// "News image input quota refused", "News cumulative input quota refused", "News image magic
// refused", "News image MIME or magic mismatch", the decoders' header texts (image_decoder.h),
// "News image limits refused: {}", "News image dimensions refused", "News cumulative pixel quota
// refused", "News image non-8-bit color refused", "News image decoding refused: {}", "News
// cumulative output quota refused", "News canonical PNG encoding refused: {}".
[[nodiscard]] Result<std::string> canonicalize_image(std::string_view image, std::string_view mime,
                                                     ImageQuota& quota);

// The same, in `workspace`'s memory: the canonical bytes are workspace.canonical, valid until its
// next use. `image` must not lie in `workspace`'s pixels, idat or canonical.
[[nodiscard]] Result<std::string_view> canonicalize_image(std::string_view image,
                                                          std::string_view mime, ImageQuota& quota,
                                                          ImageWorkspace& workspace);

}  // namespace tarnwhistle::news
