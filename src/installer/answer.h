// What a Setup operation answers: a flat JSON object whose members the launcher core merges into
// the Setup report. Keys are kept in byte order (std::less on std::string compares as unsigned
// bytes), which is the order the report is written in.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace tarnwhistle::installer {

// A text, an unsigned number, a boolean or a list of texts: every value a Setup answer holds.
using AnswerValue = std::variant<std::string, std::uint64_t, bool, std::vector<std::string>>;

using Answer = std::map<std::string, AnswerValue>;

}  // namespace tarnwhistle::installer
