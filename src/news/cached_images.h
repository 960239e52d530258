// The start-up check of the cached images: each data URL must decode to a PNG that the image
// canonicaliser reproduces byte for byte, under one cumulative image quota for the whole cache.
#pragma once

#include <cstddef>
#include <vector>

#include "common/result.h"
#include "news/article.h"

namespace tarnwhistle::news {

// For each article in list order whose image is present: at most 5,592,430 bytes ("News cache
// image quota refused"); the "data:image/png;base64," prefix ("News cache image must be canonical
// PNG data"); canonical padded Base64 ("News cache image base64 refused"); canonicalize_image as
// "image/png" with the shared quota (its texts); the canonical bytes and their Base64 equal to
// what is stored ("News cache image is not canonical"). The first failure in list order is the
// result, exactly as a one-by-one check would give it.
//
// The images are checked on up to `workers` threads: each image first on its own with a fresh
// quota (only as many, in list order, as the pixels their headers declare fit the run's pixel
// quota, which bounds the memory of the side-by-side decodes); then, in list order, an image whose
// check passed and whose charges keep the cumulative quota within its limits is accepted as is,
// and any other is checked again one by one against the shared quota, which gives the exact
// first refusal.
[[nodiscard]] Status check_cached_images(const std::vector<Article>& articles,
                                         std::size_t workers);

// The worker count start-up uses: a quarter of the machine's threads, at least 1 and at most 8.
// The check runs inside the launcher's process while its window and web engine start, and every
// worker there touches memory of that process beside the window's thread: each one more slows
// the start more than it shortens the check, past a few (see the cold-start benchmark).
[[nodiscard]] std::size_t default_image_workers();

}  // namespace tarnwhistle::news
