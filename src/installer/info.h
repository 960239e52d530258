// Setup's info operation: the configuration this build installs with, and the game root an
// installation uses: the pending journal's when an install is interrupted, else the configured
// one. Takes no lock and changes nothing.
#pragma once

#include <string>

#include "common/result.h"
#include "installer/answer.h"
#include "installer/operation_context.h"

namespace tarnwhistle::release {

// SHA-256 hex of the compiled-in public-key text (its 368 Base64 characters): fixed by the build.
[[nodiscard]] std::string public_key_sha256();

}  // namespace tarnwhistle::release

namespace tarnwhistle::installer {

// The info answer: channel, game_manifest_url, game_minimum_sequence, game_root, game_root_fixed,
// game_signature_url, helper_version, minimum_sequence, origins, public_key_sha256, sequence,
// update_manifest_url, update_signature_url and version. With a pending journal it must be one
// this executable resumes (prepare_journal's refusals) for a valid game root, carrying this
// build's launcher state (ensure_same_version's refusal).
[[nodiscard]] Result<Answer> run_info(const OperationContext& context);

}  // namespace tarnwhistle::installer
