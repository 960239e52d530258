// The game side of the UI start-up: the embedded configuration's release trust, the game root of
// the start-up gate made absolute and checked for links, the game HTTPS client, and the engine
// built over them.
#pragma once

#include "common/result.h"
#include "game/engine.h"

namespace tarnwhistle::main {

inline constexpr std::string_view kGameTlsRefused = "Game TLS refused: {}";

// In order, the first failure being the result: embedded_config::load's texts, the start-up
// gate's texts, safe_fs::absolute_no_parent and refuse_reparse of the root, "Game TLS refused: {}"
// around the client's error. The entry shows every error as "Game configuration refused: {}".
[[nodiscard]] Result<game::Engine> start_game_engine();

}  // namespace tarnwhistle::main
