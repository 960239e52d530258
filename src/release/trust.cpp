// Reading of the historical trust list; the rest of the trust is plain data.
#include "release/trust.h"

#include "records/parse_json_record.h"

namespace tarnwhistle::release {

Result<std::vector<Historical>> parse_historical_trust(std::string_view text) {
  TW_TRY(check_json_guard(text));
  auto list = records::read_json_list<Historical>(text);
  if (!list) {
    return fail(strict_json_refused(list.error()));
  }
  return list;
}

}  // namespace tarnwhistle::release
