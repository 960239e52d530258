// The size and byte-order-mark guard of the strict record reader.
#include "records/parse_json_record.h"

#include "release/check.h"

namespace tarnwhistle::release {

Status check_json_guard(std::string_view bytes) {
  const bool size_ok = !bytes.empty() && bytes.size() <= kJsonRecordMaxBytes;
  const bool has_bom = bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF";
  return ensure(size_ok && !has_bom, "JSON size/BOM refused");
}

std::string strict_json_refused(std::string_view cause) {
  return wrap_text("Strict JSON refused: {}", cause);
}

}  // namespace tarnwhistle::release
