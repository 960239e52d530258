// Loading and checking the whole chain of install generations at the start of every operation.
#pragma once

#include "common/result.h"
#include "game/operation.h"

namespace tarnwhistle::game {

// Enters stage "recovering", lists <root>/state and checks every final record in ascending
// generation order: contiguous generations from 1 whose names match their contents, each
// `previous` the preceding `active`, each version's stored manifest verifying (historical trust
// allowed) and agreeing with its record, and the replay rule between consecutive records. Names
// not ending in ".json" (temporary records among them) are skipped. On success the operation holds
// the latest record and its generation (none and 0 for an empty state folder), and the progress
// record its active reference, sequence and the manifest's version. The first failure is the
// result; nothing is repaired or skipped.
[[nodiscard]] Status load_commit_chain(Operation& operation);

}  // namespace tarnwhistle::game
