// Filling a folder that this run has just made new with many files, without inspecting every
// ancestor again for each of them.
//
// The folder is inspected once, when it is opened here. Beneath it, each folder and file is made
// through an open handle of its parent folder, by its one name, never following a link there,
// so a file costs its creation and nothing more; a link met on the way is refused with "Link/
// reparse path refused", and every other refusal is the text create_directory and
// create_new_file give for the same entry. A handle reaches its folder even after someone moves
// the folder or swaps it for a link, so nothing is written through a link, but a file could land
// in a folder that is no longer in the tree: `seal` therefore checks the root and every folder
// beneath it once more by its path, with the full inspection, and requires each to be the very
// folder that was filled.
//
// The handles of the folders on the way to the last file's folder stay open (at most one per
// path segment); every other folder is opened again from them when it is needed.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/file.h"
#include "platform/in_folder.h"
#include "safe_fs/safe_fs.h"

namespace tarnwhistle::safe_fs {

class NewTree {
 public:
  // Opens `root`, a folder the caller has just made with create_directory(kRequired), after
  // the inspection of its path (the refusals of open_directory).
  [[nodiscard]] static Result<NewTree> open(const Path& root);

  NewTree(NewTree&&) = default;
  NewTree& operator=(NewTree&&) = default;

  // The root folder's handle, to flush its file system.
  [[nodiscard]] const platform::File& root() const { return root_; }

  // Creates the file at `relative` ('/'-separated, already through check_entry_path), with every
  // missing folder on the way, as create_directory(kMayExist) and then create_new_file would:
  // never overwrites, refuses a link, gives the new file open for writing and locked.
  [[nodiscard]] Result<platform::File> create_new_file(std::string_view relative);

  // Checks the root and then every folder made or met beneath it, in the order of their paths:
  // each is opened by its path (open_directory's refusals, "Link/reparse path refused" among
  // them) and must be the folder that was filled ("Filesystem refused: {}" with ENOENT's
  // description otherwise), and is flushed ("Filesystem refused: {}").
  [[nodiscard]] Status seal() const;

 private:
  struct OpenFolder {
    // Relative to the root.
    std::string path;
    platform::File handle;
  };

  NewTree(Path root_path, platform::File root, platform::FileIdentity identity);

  // The open folder at `relative` ("" for the root), made if missing.
  Result<const platform::File*> folder(std::string_view relative);
  Status enter(std::string path, const std::string& name);

  Path root_path_;
  platform::File root_;
  platform::FileIdentity root_identity_;
  // From the root's child down to the last file's folder.
  std::vector<OpenFolder> chain_;
  // Every folder beneath the root that a file was created through, by relative path.
  std::map<std::string, platform::FileIdentity, std::less<>> folders_;
};

}  // namespace tarnwhistle::safe_fs
