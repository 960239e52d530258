// The rule for a ZIP extra field, applied to central and local extra fields alike.
#pragma once

#include <string_view>

#include "common/result.h"

namespace tarnwhistle::safe_zip {

// Walks the blocks of one extra field. A block header that does not fit is "Malformed ZIP
// extra"; a block whose data runs past the field, or any ZIP64 block (id 0x0001), is "ZIP64
// extra refused". Blocks with other ids pass unread; an empty field passes.
[[nodiscard]] Status check_extra_fields(std::string_view field);

}  // namespace tarnwhistle::safe_zip
