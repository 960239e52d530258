// A game root on a partition whose owners and modes come from its mount options (NTFS through
// ntfs-3g, as a data partition shared with Windows is mounted): every entry there shows root as
// its owner and mode 0777 whoever made it, so the rule that keeps lock files and folders the
// user's alone can judge nothing there and accepts what the mount shows. A user other than root
// installs a release into such a root and verifies it.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "crash_fixture.h"
#include "support/ntfs_mount.h"
#include "support/other_user_run.h"

namespace tarnwhistle::testing {
namespace {

namespace fs = std::filesystem;

class NtfsGameRoot : public CrashChildTest {};

TEST_F(NtfsGameRoot, ANormalUserInstallsAndVerifiesARelease) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "mounting the partition and becoming another user need root";
  }
  publish(release_plan(5, "release-5", "build-5", "1.5.0"));
  const NtfsMount partition(scratch_.path());
  ASSERT_TRUE(partition.mounted());
  let_others_through(scratch_.path(), scratch_.path());
  const fs::path child =
      other_user_copy(TW_CRASH_CHILD, scratch_.path(), scratch_.path() / "bin");
  const fs::path key_file = scratch_ / "key.pem";
  write_file(key_file, key().private_key_pem());
  fs::permissions(key_file, fs::perms(0644));
  const fs::path ca = scratch_ / "ca.pem";
  fs::copy_file(server_.ca_file(), ca);
  fs::permissions(ca, fs::perms(0644));
  const fs::path root = partition.path() / "Tarnwhistle";

  const auto run_as_user = [&](std::vector<std::string> operation) {
    std::vector<std::string> args = {root.string(), ca.string(), server_.connect_to(),
                                     key_file.string(), "none", "0"};
    args.insert(args.end(), operation.begin(), operation.end());
    return run_as_other_user(child.string(), args, {{"PATH", "/usr/bin:/bin"}});
  };
  const auto log = [&] {
    const fs::path file = root.string() + ".child.log";
    return fs::exists(file) ? read_file(file) : std::string();
  };
  const ProcessOutcome installed = run_as_user({});
  ASSERT_EQ(installed.exit_code, 0) << log();
  // What the mount shows, whoever made it: the rule had nothing to judge.
  EXPECT_EQ(fs::status(root / "operation.lock").permissions(), fs::perms::all);
  const ProcessOutcome verified = run_as_user({"verify"});
  EXPECT_EQ(verified.exit_code, 0) << log();
}

}  // namespace
}  // namespace tarnwhistle::testing
