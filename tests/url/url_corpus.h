// A deterministic corpus of URL texts for the differential test: every combination class of
// scheme, separators, user information, host, port, path, query and fragment that the parser
// handles, plus random strings over the characters that steer its states.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tarnwhistle::url::testing {

[[nodiscard]] std::vector<std::string> url_corpus(std::size_t random_count);

}  // namespace tarnwhistle::url::testing
