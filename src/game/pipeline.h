// One game operation (install, verify, repair or launch) from start to end, on the worker thread.
//
//   trust -> locking -> recovering ─┬─ verify: integrity of the active version -> ready
//                                   └─ install, repair, launch: manifest -> signature ->
//      validating ─┬─ already installed (install, launch): integrity -> ready [-> launch]
//                  └─ space -> archive -> extracting -> integrity -> finalizing -> committing
//                     -> ready [-> launch]
//
// The two lock files of the game root are held from the locking stage to the end. A new release
// goes into fresh downloads/<id>, staging/<id> and versions/<id> folders and becomes current only
// when its generation record reaches its final name. Nothing downloaded, extracted or installed
// is ever deleted: a run that ends early leaves its files, which later runs ignore.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "common/result.h"
#include "game/operation.h"
#include "platform/file.h"
#include "release/manifest_types.h"

namespace tarnwhistle::game {

// Kept free on top of the payload and the archive.
inline constexpr std::uint64_t kFreeSpaceMargin = 67'108'864;

// Starts the game client of the operation's committed version: takes the open client.lock
// handle (the launch owns it from the call on) and the verified manifest of that version.
using LaunchGame =
    std::function<Status(Operation&, platform::File client_lock, const release::Manifest&)>;
// Bytes available to the caller on the volume of a path.
using FreeSpace = std::function<Result<std::uint64_t>(const std::filesystem::path&)>;

// The services the pipeline reaches through a seam, so that tests can stand in for them.
struct PipelineSteps {
  LaunchGame launch;
  FreeSpace free_space;
};

// The client launch and the file system's free space.
[[nodiscard]] PipelineSteps default_pipeline_steps();

// Runs the operation `kind` on `operation`, which holds a fresh progress record, no commit and
// generation 0. Publishes stages and byte progress through the status record and leaves the
// last stage entered in the progress record. The pipeline's own texts: "Unattributed client
// ACK; inspection required", "Installation required", "Insufficient free disk space", "Archive
// hash refused", "Commit generation exhausted", "Cannot encode commit", "Operation cancelled";
// every other failure is the called step's text, unchanged.
[[nodiscard]] Status run_operation(Operation& operation, GameOperation kind,
                                   const PipelineSteps& steps = default_pipeline_steps());

}  // namespace tarnwhistle::game
