// Feeds arbitrary bytes to the strict record reader as several record types (flat, with
// optional and absent-capable keys, nested with lists). Every refusal must be one of the
// reader's two forms; every accepted record must encode, read back equal, and encode to the same
// bytes again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "records/encode_json.h"
#include "records/parse_json_record.h"
#include "release/manifest_types.h"
#include "update_core/records.h"

namespace {

using namespace tarnwhistle;

// Lists of texts and an optional u64, which no system record combines in one place.
struct Lists {
  std::vector<std::string> names;
  std::optional<std::uint64_t> limit;
  std::vector<update::Pointer> pointers;

  static constexpr std::string_view kRecordName = "Lists";
  static constexpr auto fields() {
    return std::tuple{records::field("names", &Lists::names), records::field("limit", &Lists::limit),
                      records::field("pointers", &Lists::pointers)};
  }
  friend bool operator==(const Lists&, const Lists&) = default;
};

void require(bool condition) {
  if (!condition) {
    std::abort();
  }
}

template <class R>
void check(std::string_view bytes) {
  const auto record = release::parse_json_record<R>(bytes);
  if (!record) {
    const std::string& error = record.error();
    require(error == "JSON size/BOM refused" ||
            (error.starts_with("Strict JSON refused: ") && error.find(" at line ") != std::string::npos));
    return;
  }
  const auto encoded = records::encode_json(*record);
  require(encoded.has_value());
  const auto again = release::parse_json_text<R>(*encoded);
  require(again.has_value() && *again == *record);
  const auto encoded_again = records::encode_json(*again);
  require(encoded_again.has_value() && *encoded_again == *encoded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check<update::Pointer>(bytes);
  check<update::Report>(bytes);
  check<update::Session>(bytes);
  check<update::Ack>(bytes);
  check<release::Manifest>(bytes);
  check<Lists>(bytes);
  return 0;
}
