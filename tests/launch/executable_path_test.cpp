// Executable identity by final path.
#include "launch/executable_path.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::launch {
namespace {

using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;

class ExecutablePathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_file(temp_ / "payload" / "Tarnwhistle.exe", "one");
    testing::write_file(temp_ / "payload" / "Other.exe", "two");
  }
  testing::TempDir temp_;
};

TEST_F(ExecutablePathTest, SpellingsOfOneFileMatch) {
  const std::filesystem::path exe = temp_ / "payload" / "Tarnwhistle.exe";
  EXPECT_THAT(check_executable_path(exe, exe), Succeeded());
  EXPECT_THAT(check_executable_path(exe, temp_.path().string() + "//payload///Tarnwhistle.exe"),
              Succeeded());
  EXPECT_THAT(check_executable_path(exe, temp_ / "payload" / ".." / "payload" / "Tarnwhistle.exe"),
              Succeeded());
}

TEST_F(ExecutablePathTest, DifferentFilesMismatch) {
  EXPECT_THAT(
      check_executable_path(temp_ / "payload" / "Tarnwhistle.exe", temp_ / "payload" / "Other.exe"),
      FailedWith("Client executable mismatch"));
  // Letter case counts where the file system keeps it apart.
  EXPECT_THAT(check_executable_path(temp_ / "payload" / "Tarnwhistle.exe",
                                    temp_ / "payload" / "tarnwhistle.exe"),
              FailedWith("Filesystem refused: No such file or directory (os error 2)"));
}

TEST_F(ExecutablePathTest, LinksAreRefusedOnEitherSide) {
  std::filesystem::create_symlink(temp_ / "payload" / "Tarnwhistle.exe", temp_ / "link.exe");
  EXPECT_THAT(check_executable_path(temp_ / "link.exe", temp_ / "payload" / "Tarnwhistle.exe"),
              FailedWith("Link/reparse path refused"));
  EXPECT_THAT(check_executable_path(temp_ / "payload" / "Tarnwhistle.exe", temp_ / "link.exe"),
              FailedWith("Link/reparse path refused"));
}

TEST_F(ExecutablePathTest, UnlinkedImageNeverMatches) {
  const std::filesystem::path exe = temp_ / "payload" / "Tarnwhistle.exe";
  EXPECT_THAT(check_running_image({exe, false}, exe), Succeeded());
  EXPECT_THAT(check_running_image({exe, true}, exe), FailedWith("Client executable mismatch"));
  EXPECT_THAT(check_running_image({temp_ / "payload" / "Other.exe", false}, exe),
              FailedWith("Client executable mismatch"));
}

}  // namespace
}  // namespace tarnwhistle::launch
