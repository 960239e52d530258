#include "game/status.h"

namespace tarnwhistle::game {

OperationStatus initial_status() {
  OperationStatus initial;
  initial.state = status::kIdle;
  initial.stage = stage::kInitializing;
  initial.message = "Aucune opération en cours.";
  return initial;
}

}  // namespace tarnwhistle::game
