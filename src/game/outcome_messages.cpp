// Choosing the final state and message of a game operation.
#include "game/outcome_messages.h"

#include "game/status.h"

namespace tarnwhistle::game {

Outcome choose_outcome(GameOperation kind, Ending ending, std::string_view error,
                       std::string_view last_stage) {
  const OutcomeMessages& table = OUTCOME_MESSAGES;
  if (ending == Ending::kSucceeded) {
    return {status::kReady,
            kind == GameOperation::kLaunch ? table.launched : table.installed};
  }
  // Only the text tells a cancellation: a run that was asked to stop but ended otherwise
  // keeps its own outcome.
  if (ending == Ending::kFailed && error == kOperationCancelled) {
    return {status::kCancelled, table.cancelled};
  }
  for (const StageMessage& row : table.by_stage) {
    if (row.stage == last_stage) {
      return {status::kError, row.message};
    }
  }
  return {status::kError, table.other};
}

}  // namespace tarnwhistle::game
