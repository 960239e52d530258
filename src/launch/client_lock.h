// Whether the started client still holds the game root's client.lock: the launcher closed its
// own handle at the start, so any holder now is the client's inherited handle.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace tarnwhistle::launch {

// Success when another handle holds <game root>/client.lock. The existing file is opened
// without sharing and never created: when that succeeds nobody holds it, the handle is closed at
// once and the result is "Client did not retain inherited lock". A link on the path gives
// safe_fs::refuse_reparse's text; any other failure, a missing file included, "Client lock
// inspection refused: {}".
[[nodiscard]] Status check_lock_retained(const std::filesystem::path& game_root);

}  // namespace tarnwhistle::launch
