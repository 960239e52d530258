// The first changes of a fresh install: its journal, the folders it makes on the way to the game
// root, and its write probe. Until the probe has shown that the root takes a file, nothing else
// has changed, so a failure in that stretch takes them back: a root that the user cannot make or
// write then leaves no journal pending, and the next Setup may choose another root. A journal that
// was pending already is never taken back: the run that wrote it may have got further.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "common/result.h"

namespace tarnwhistle::installer {

class FirstChanges {
 public:
  // Learns, before the journal `journal` is written, whether this run writes it fresh (nothing is
  // there yet) and which folders up to `game_root` are missing and so made by this run. Only
  // reads; its refusals are the existence test's.
  [[nodiscard]] static Result<FirstChanges> learn(const std::filesystem::path& journal,
                                                  const std::filesystem::path& game_root);

  // After a failure of the stretch, for a fresh journal: removes the probe `probe`, then the
  // journal (flushing its folder), then the folders this run made while each is still empty,
  // deepest first. It stops at the first removal that fails and says nothing of it: the caller
  // reports its own failure, and what stays is what a kill at that moment leaves. The probe goes
  // first because without its journal a probe would make the root refused as not empty; an empty
  // folder left without the journal is no obstacle to any Setup.
  void take_back(const std::filesystem::path& probe) const;

 private:
  // Set only when this run writes the journal fresh.
  std::optional<std::filesystem::path> journal_;
  // Deepest first.
  std::vector<std::filesystem::path> missing_folders_;
};

}  // namespace tarnwhistle::installer
