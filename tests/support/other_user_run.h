// Running a program as another user (nobody, 65534; the tests run as root), for what the
// launcher must do for a user who is not root.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/other_user_hold.h"
#include "support/run_process.h"

namespace tarnwhistle::testing {

// A copy of `program` in `folder` that another user may run: the build tree may lie where that
// user cannot go. `folder` is made, and everyone may pass through it and the folders above it up
// to `top`.
inline std::filesystem::path other_user_copy(const std::filesystem::path& program,
                                             const std::filesystem::path& top,
                                             const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const std::filesystem::path copy = folder / program.filename();
  std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(copy, std::filesystem::perms(0755));
  let_others_through(top, folder);
  return copy;
}

// A user who is neither root nor nobody, with no account: a normal user, whose folders nobody
// must not reach. Its group has the same number.
inline constexpr unsigned kNormalUser = 4242;

// Runs `program` as user and group `uid`, with the environment `env` alone and, when given, the
// file-mode creation mask `umask` (octal text, as the shell's umask takes it).
inline ProcessOutcome run_as_user(unsigned uid, const std::string& umask,
                                  const std::string& program, const std::vector<std::string>& args,
                                  const std::map<std::string, std::string>& env) {
  std::vector<std::string> wrapped = {"--reuid=" + std::to_string(uid),
                                      "--regid=" + std::to_string(uid), "--clear-groups", "--"};
  if (!umask.empty()) {
    wrapped.insert(wrapped.end(), {"/bin/sh", "-c", "umask \"$0\" && exec \"$@\"", umask});
  }
  wrapped.push_back(program);
  wrapped.insert(wrapped.end(), args.begin(), args.end());
  return run_process("/usr/bin/setpriv", wrapped, env);
}

// Runs `program` as nobody, with the environment `env` alone.
inline ProcessOutcome run_as_other_user(const std::string& program,
                                        const std::vector<std::string>& args,
                                        const std::map<std::string, std::string>& env) {
  return run_as_user(kNobody, "", program, args, env);
}

}  // namespace tarnwhistle::testing
