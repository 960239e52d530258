// The crash child run as a user other than root, on a game root of the test's choosing: for what
// a normal user's install meets. The child, the signing key and the test CA are copied where any
// user may read them; `publish` is the test's own.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "crash_fixture.h"
#include "support/other_user_run.h"

namespace tarnwhistle::testing {

class UserChildTest : public CrashChildTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) {
      GTEST_SKIP() << "becoming another user needs root";
    }
    let_others_through(scratch_.path(), scratch_.path());
    child_ = other_user_copy(TW_CRASH_CHILD, scratch_.path(), scratch_.path() / "bin");
    key_file_ = scratch_ / "key.pem";
    write_file(key_file_, key().private_key_pem());
    std::filesystem::permissions(key_file_, std::filesystem::perms(0644));
    ca_ = scratch_ / "ca.pem";
    std::filesystem::copy_file(server_.ca_file(), ca_);
    std::filesystem::permissions(ca_, std::filesystem::perms(0644));
  }

  // The crash child run as `uid` (with `umask`, when given) on `root`: the operation, killed at
  // the `occurrence`-th pass through `point` ("none": never). Its log is <root>.child.log.
  ProcessOutcome run_child_as(unsigned uid, const std::string& umask,
                              const std::filesystem::path& root, std::string_view point,
                              int occurrence, const std::vector<std::string>& operation = {}) {
    std::vector<std::string> args = {root.string(),       ca_.string(), server_.connect_to(),
                                     key_file_.string(),  std::string(point),
                                     std::to_string(occurrence)};
    args.insert(args.end(), operation.begin(), operation.end());
    return run_as_user(uid, umask, child_.string(), args, {{"PATH", "/usr/bin:/bin"}});
  }

  [[nodiscard]] static std::string log_of(const std::filesystem::path& root) {
    const std::filesystem::path file = root.string() + ".child.log";
    return std::filesystem::exists(file) ? read_file(file) : std::string();
  }

  std::filesystem::path child_;
  std::filesystem::path key_file_;
  std::filesystem::path ca_;
};

}  // namespace tarnwhistle::testing
