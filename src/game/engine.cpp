#include "game/engine.h"

#include <utility>

namespace tarnwhistle::game {

Engine new_engine(std::shared_ptr<const Context> context) {
  return Engine{std::make_shared<EngineShared>(), std::move(context)};
}

}  // namespace tarnwhistle::game
