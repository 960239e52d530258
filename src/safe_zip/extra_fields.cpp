// Extra field block walk.
#include "safe_zip/extra_fields.h"

#include <cstdint>

#include "release/check.h"
#include "safe_zip/zip_format.h"

namespace tarnwhistle::safe_zip {

using release::ensure;

Status check_extra_fields(std::string_view field) {
  std::size_t offset = 0;
  while (offset < field.size()) {
    TW_TRY(ensure(offset + 4 <= field.size(), "Malformed ZIP extra"));
    const std::uint16_t id = read_u16(field, offset);
    const std::size_t data_size = read_u16(field, offset + 2);
    // One text for both: a block that overruns the field could be hiding a ZIP64 block.
    TW_TRY(ensure(offset + 4 + data_size <= field.size() && id != kZip64ExtraId,
                  "ZIP64 extra refused"));
    offset += 4 + data_size;
  }
  return {};
}

}  // namespace tarnwhistle::safe_zip
