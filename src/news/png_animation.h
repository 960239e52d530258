// Whether a PNG declares animation: an acTL chunk before the first IDAT. The packaged libpng
// ignores acTL, so the chunks are walked here.
#pragma once

#include <string_view>

#include "common/result.h"

namespace tarnwhistle::news {

// Walks the chunks after the signature up to the first IDAT. Fails with a description when a
// chunk's framing runs past the end or no IDAT is met.
[[nodiscard]] Result<bool> png_declares_animation(std::string_view png);

}  // namespace tarnwhistle::news
