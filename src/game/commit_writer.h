// Writing the next install generation record: a new temporary file flushed to disk, then moved
// to its final name without replacing anything, so the generation exists exactly when its final
// record does.
#pragma once

#include <filesystem>

#include "common/result.h"
#include "game/commit.h"
#include "game/operation.h"

namespace tarnwhistle::game {

// Writes state/<generation as 16 digits>.json through state/<that name>.<new token>.tmp, with a
// cancellation point between the write and the move. Texts: "Cannot encode commit", the token
// source's, and the safe file layer's (an existing final record gives "Destination already
// exists"). A failure leaves the temporary file where it is.
[[nodiscard]] Status write_commit(const Operation& operation, const Commit& commit);

}  // namespace tarnwhistle::game
