// The one way the launcher creates a file that it fills after creating it (a helper copy of the
// launcher, the candidate copy beside the launcher, Setup's copies, the bootstrap script and its
// desktop entry): a kill at any instant leaves either nothing at the final name or the whole,
// verified file, never a half file that every later run would take for foreign content.
//
//   final name exists? -> verify it, never rewrite it; then a stale "<name>.partial" beside it
//     goes (callers that judge an existing file by their own rules end with keep_existing_file)
//   otherwise: take "<name>.partial" beside it (exclusively; a stale one left by a kill is
//     emptied and reused) -> fill -> flush -> verify through the same handle
//     -> move to the final name without replacing -> done
//   (a final name that appeared meanwhile, from another writer, is verified instead)
//
// The partial file stays locked from its opening to the move, so two writers never fill one file
// and a writer never reuses a partial file that another is still filling; the second writer fails
// with the open's "Filesystem refused: {}" instead. A failed fill or verification removes the
// partial file again.
#pragma once

#include <functional>

#include "common/result.h"
#include "platform/file.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::safe_fs {

// Which file a verification or a result is about.
enum class Placed {
  kWritten,   // the file this call filled
  kExisting,  // a file that already stood at the final name
};

struct NewFileContent {
  // Writes the whole content through the new, empty file from its start; it is flushed after.
  std::function<Status(const platform::File& file)> fill;
  // Checks a complete file, read through `file` from offset 0 (the filled partial file, or the
  // existing final file opened for reading). Its error is the call's result.
  std::function<Status(const platform::File& file, Placed which)> verify;
  // Permission bits of the created file: 0755 for executables, 0644 for the rest.
  unsigned mode = 0644;
};

// The partial name of `target`: the same folder, "<name>.partial".
[[nodiscard]] Path partial_path(const Path& target);

// Removes the partial file of `target` that a writer killed before its move left behind: the
// name belongs to this way of placing files alone. Nothing happens when there is none, when a
// live writer still holds it, or when it is a folder or anything else but a regular file or a
// link. A link at its name is removed as a name: it is never followed, and what it points at is
// neither read nor touched. Success when no partial file of a finished writer remains; the link
// texts of refuse_reparse for the target's folders, "Path inspection refused: {}", and
// "Filesystem refused: {}" when one could not be removed.
[[nodiscard]] Status remove_stale_partial(const Path& target);

// Ends the ensuring of a file found already in place, as place_new_file ends it for an existing
// file: remove_stale_partial of `target`. For callers that judge an existing file by rules of
// their own (and call place_new_file only for a missing one), once they have accepted it. A
// partial file that cannot go costs only its space and never refuses the file itself.
void keep_existing_file(const Path& target);

// Places `target` as described above and says which file now stands there. Refusals: the link
// and path texts of refuse_reparse for the target and the partial name, "Regular file required"
// for a final entry that is not a regular file, "Filesystem refused: {}" for the open, write,
// flush and size calls, "Atomic activation refused: {}" for the move, and the verifier's texts.
[[nodiscard]] Result<Placed> place_new_file(const Path& target, const NewFileContent& content);

// True when the file read through `file` from offset 0 is exactly `bytes`, size included
// ("Filesystem refused: {}" when it cannot be read). Verifies fixed texts such as scripts.
[[nodiscard]] Result<bool> file_holds(const platform::File& file, std::string_view bytes);

}  // namespace tarnwhistle::safe_fs
