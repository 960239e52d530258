// Shared checks of the fuzz targets.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "records/encode_json.h"
#include "records/parse_json_record.h"

namespace tarnwhistle::fuzzing {

// Stops the run with a crash report when an invariant does not hold.
inline void require(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

// A record the strict reader admits must encode (admitted text is UTF-8) and read back the same.
template <class R>
void round_trip(std::string_view bytes) {
  const Result<R> record = release::parse_json_record<R>(bytes);
  if (!record) {
    return;
  }
  const Result<std::string> encoded = records::encode_json(*record);
  require(encoded.has_value());
  const Result<R> again = release::parse_json_record<R>(*encoded);
  require(again.has_value() && *again == *record);
}

}  // namespace tarnwhistle::fuzzing
