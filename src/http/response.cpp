// The backend-independent parts of a response.
#include "http/client.h"

namespace tarnwhistle::http {

std::vector<std::string_view> Response::header_values(std::string_view lower_name) const {
  std::vector<std::string_view> values;
  for (const Header& header : head_.headers) {
    if (header.name == lower_name) {
      values.emplace_back(header.value);
    }
  }
  return values;
}

}  // namespace tarnwhistle::http
