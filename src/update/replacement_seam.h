// The one test seam of the launcher replacement: every replacement attempt goes through it.
//
// Linux lets a running executable be renamed over, so a target that another process keeps
// locked (Windows refuses ReplaceFileW then) cannot be produced here for real. The production
// build compiles the seam to the attempt itself. Only a test flavour of replace_launcher.cpp,
// built with TW_REPLACEMENT_SEAM defined, calls out to a definition that the test supplies: it
// may run the real attempt, fail it as a locked target would, or leave the files as an
// interrupted attempt would.
#pragma once

#include <filesystem>
#include <functional>

#include "common/result.h"

namespace tarnwhistle::update_core {

struct ReplacementAttempt {
  const std::filesystem::path& target;
  const std::filesystem::path& temporary;
  const std::filesystem::path& backup;
  bool target_exists;
  // The attempt the production build makes.
  const std::function<Status()>& real;
};

#ifdef TW_REPLACEMENT_SEAM
// Defined by the test.
Status replacement_attempt(const ReplacementAttempt& attempt);
#else
inline Status replacement_attempt(const ReplacementAttempt& attempt) { return attempt.real(); }
#endif

}  // namespace tarnwhistle::update_core
