// The texts of the session phases.
#include "launch/session_types.h"

namespace tarnwhistle::launch {

std::string_view phase_text(Phase phase) {
  switch (phase) {
    case Phase::kIntent:
      return "intent";
    case Phase::kStarted:
      return "started";
    case Phase::kAcknowledged:
      return "acknowledged";
  }
  return {};
}

std::optional<Phase> parse_phase(std::string_view text) {
  for (const Phase phase : {Phase::kIntent, Phase::kStarted, Phase::kAcknowledged}) {
    if (text == phase_text(phase)) {
      return phase;
    }
  }
  return std::nullopt;
}

}  // namespace tarnwhistle::launch
