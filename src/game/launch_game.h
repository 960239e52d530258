// The last step of a launch operation: the installed version is checked once more, the game
// client is started with the game root's client.lock as its one inherited handle and a fresh
// challenge, and the start counts only once the client, still running and still holding the
// lock, has acknowledged it. Each step is recorded in client-session.json.
//
// Flow: committed generation -> stage "integrity": payload check, release.json against the
// manifest, executable opened and held -> stage "launching": cancellation point -> session
// "intent" (first write) -> cancel permission withdrawn -> client started (the executable handle
// and the launcher's client.lock handle closed) -> lock retained -> session "started" -> stage
// "waiting_ack": acknowledgement wait -> session "acknowledged" -> stage "started".
//
// Nothing is retried or rolled back: a failure after the first session write leaves the session
// in its phase for the next operation to archive, and a started client keeps running; the
// launcher never ends it.
#pragma once

#include "common/result.h"
#include "game/ack_wait.h"
#include "game/engine.h"
#include "game/operation.h"
#include "platform/file.h"
#include "release/manifest_types.h"

namespace tarnwhistle::game {

// Launches the client of the operation's committed generation. `client_lock` is the open handle
// of <game root>/client.lock; it is closed on every path, at the latest right after the client's
// creation. `manifest` is the verified manifest of that version. The time limits of the wait
// come from `limits` and its clock from the operation's context.
//
// Texts, first failure wins: "Installation required"; the game path texts; verify_payload's;
// those of check_installed_identity; safe_fs::open_regular_file's; "Operation cancelled"; the
// token source's; "Client path UTF-8 refused"; launch::write_session's; "Runtime state
// unavailable"; launch::start_client's; launch::check_lock_retained's; await_acknowledgement's.
[[nodiscard]] Status launch_game(Operation& operation, platform::File client_lock,
                                 const release::Manifest& manifest,
                                 const AckLimits& limits = AckLimits{});

// The last cancellation point of a launch: under the status lock, "Operation cancelled" when a
// cancel was asked, otherwise canCancel is cleared so no later cancel is accepted. An abandoned
// status lock gives "Runtime state unavailable".
[[nodiscard]] Status withdraw_cancel_permission(EngineShared& shared);

}  // namespace tarnwhistle::game
