// Whether a payload folder holds exactly what a signed inventory lists: every listed file with its
// size and SHA-256, no other file, no folder that no listed file lies in, and no link anywhere.
// Reads and hashes; never writes, repairs or deletes.
#pragma once

#include <filesystem>

#include "common/result.h"
#include "game/engine.h"
#include "release/manifest_types.h"

namespace tarnwhistle::game {

// Walks `payload` depth first (an explicit stack of folders, entries in listing order), with a
// cancellation point before each folder, each entry and each hashed block. The first failure is
// the result: the link check's texts; "Filesystem refused: {}" (the payload missing included, and
// listing failures); "Installed payload missing" (not a folder); "Invalid installed path" (a name
// that is not UTF-8); the entry path rule's texts; "Unexpected installed directory"; "Unexpected
// installed file"; hash_file's texts; "Installed files modified or damaged"; after the walk,
// "Installed files missing".
//
// Each folder's path is inspected once, when it is opened; its entries are listed, opened and
// hashed through that handle by their own names (a link there is never followed), and once its
// entries are done the folder must still be the one at its path (a folder moved away or swapped
// meanwhile: "Filesystem refused: {}" with ENOENT's description; swapped for a link: the link
// check's text).
//
// Relative paths are built from the names of the walked folders joined with "/", never by
// rewriting a name, so a name holding "\" stays one name and the entry path rule refuses it.
[[nodiscard]] Status verify_payload(const EngineShared& shared,
                                    const std::filesystem::path& payload,
                                    const release::Manifest& manifest);

}  // namespace tarnwhistle::game
