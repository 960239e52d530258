// The news downloads' rule for a response head: what status, content coding, type and announced
// length a news answer may have before its body is read.
#pragma once

#include <cstdint>
#include <string>

#include "common/result.h"
#include "http/client.h"

namespace tarnwhistle::news {

// Gives the Content-Type's MIME essence (before the first ";", trimmed, lower-cased), after, in
// this order: status 200 ("News HTTP status refused"), Content-Encoding absent or exactly
// "identity" ("News HTTP content encoding refused"), Content-Type present ("News HTTP MIME
// missing") of printable ASCII or tabs ("News HTTP MIME invalid"), an announced length, if any,
// of 1 to `limit` ("News HTTP length quota refused"). Only the first of repeated headers counts.
[[nodiscard]] Result<std::string> check_response_head(const http::Response& response,
                                                      std::uint64_t limit);

}  // namespace tarnwhistle::news
