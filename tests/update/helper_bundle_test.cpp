// Helper bundles: installation that never overwrites, and the verified bundle path.
#include "update/helper_bundle.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "release/check.h"
#include "support/result_matchers.h"
#include "update/executable_hash.h"
#include "update_fixture.h"

namespace tarnwhistle::update_core {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::read_file;
using ::tarnwhistle::testing::Succeeded;
using ::tarnwhistle::testing::write_file;

class HelperBundleTest : public testing::UpdateTest {
 protected:
  // The bundle name is the lowercase hex SHA-256 of the launcher bytes, and the helper goes to
  // bootstrap/<name>/helper.exe; helper_ is built from bundle_, so bundle_ must stay declared
  // first.
  std::string bundle_ = release::sha256_hex(kLauncherBytes);
  fs::path helper_ = context_.bootstrap / bundle_ / "helper.exe";
};

TEST_F(HelperBundleTest, InstallsIntoAFolderThatDoesNotExistYet) {
  // Removing the empty bootstrap folder makes the install create the whole path itself.
  fs::remove(context_.bootstrap);
  ASSERT_EQ(install_helper_bundle(context_, launcher()), bundle_);
  EXPECT_EQ(read_file(helper_), kLauncherBytes);
  // The installed copy must carry mode 0755, and the bundle path must then resolve to that same
  // file.
  EXPECT_EQ(fs::status(helper_).permissions(), fs::perms(0755));
  EXPECT_EQ(helper_bundle_path(context_, bundle_), helper_);
}

TEST_F(HelperBundleTest, WhatStandsAtTheBundleDecidesTheInstallation) {
  enum class Before { kNothing, kSameHelper, kForeignHelper, kPartialCopyOnly, kEmptyHelper };
  const struct {
    Before before;
    std::string_view text;  // empty: installed
    std::string_view helper_after;
  } cases[] = {
      {Before::kNothing, "", kLauncherBytes},
      {Before::kSameHelper, "", kLauncherBytes},
      {Before::kForeignHelper, "Existing launcher helper corrupted", "foreign"},
      // A copy killed half-way left only its partial file: the next install completes.
      {Before::kPartialCopyOnly, "", kLauncherBytes},
      {Before::kEmptyHelper, "Launcher executable size refused", ""},
  };
  for (const auto& c : cases) {
    // Each case starts from an empty bundle folder, so nothing a previous case left decides the
    // next one.
    fs::remove_all(context_.bootstrap / bundle_);
    fs::create_directories(context_.bootstrap / bundle_);
    switch (c.before) {
      case Before::kNothing:
        break;
      case Before::kSameHelper:
        write_file(helper_, kLauncherBytes);
        break;
      case Before::kForeignHelper:
        write_file(helper_, "foreign");
        break;
      case Before::kPartialCopyOnly:
        // Only the first five bytes under helper.exe.partial, with no helper.exe beside them.
        write_file(fs::path(helper_) += ".partial", std::string(kLauncherBytes).substr(0, 5));
        break;
      case Before::kEmptyHelper:
        write_file(helper_, "");
        break;
    }
    // The inode is taken when a helper already stands there, so the later comparison shows the
    // file was kept rather than swapped for a new one, whether the install succeeded or was
    // refused.
    struct stat before {};
    const bool existed = ::stat(helper_.c_str(), &before) == 0;
    const Result<std::string> installed = install_helper_bundle(context_, launcher());
    if (c.text.empty()) {
      EXPECT_EQ(installed, bundle_) << static_cast<int>(c.before);
    } else {
      EXPECT_THAT(installed, FailedWith(c.text)) << static_cast<int>(c.before);
    }
    EXPECT_EQ(read_file(helper_), c.helper_after) << static_cast<int>(c.before);
    struct stat after {};
    // The helper must exist after every case, refused ones included, where the foreign or empty
    // file stays as it was.
    ASSERT_EQ(::stat(helper_.c_str(), &after), 0);
    if (existed) {
      EXPECT_EQ(after.st_ino, before.st_ino) << "an existing helper is never replaced";
    }
    EXPECT_FALSE(fs::exists(fs::path(helper_) += ".partial"));
  }
}

// Neither an empty nor a missing executable yields a digest, and the bootstrap folder stays empty
// in both cases, so no bundle folder is made before the hash is known.
TEST_F(HelperBundleTest, AnExecutableThatCannotBeHashedInstallsNothing) {
  write_file(temp_ / "empty.exe", "");
  EXPECT_THAT(install_helper_bundle(context_, temp_ / "empty.exe"),
              FailedWith("Launcher executable size refused"));
  EXPECT_THAT(install_helper_bundle(context_, temp_ / "missing.exe"),
              FailedWith("Filesystem refused: No such file or directory (os error 2)"));
  EXPECT_TRUE(fs::is_empty(context_.bootstrap));
}

TEST_F(HelperBundleTest, BundlePathOnlyForAHelperThatHashesToItsName) {
  ASSERT_THAT(install_helper_bundle(context_, launcher()), Succeeded());
  std::string upper = bundle_;
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  const std::string other = release::sha256_hex("other build");
  fs::create_directories(context_.bootstrap / other);
  const std::string tampered = release::sha256_hex("tampered build");
  write_file(context_.bootstrap / tampered / "helper.exe", "not that build");
  // The '../' name keeps 64 characters, 3 for '../' plus the 61 after substr(3), so it is refused
  // for its characters, not its length; other is a bundle folder with no helper, tampered a helper
  // whose bytes do not hash to its folder name.
  const struct {
    std::string bundle;
    std::string_view text;
  } cases[] = {
      {upper, "Invalid SHA256"},
      {"../" + bundle_.substr(3), "Invalid SHA256"},
      {other, "Filesystem refused: No such file or directory (os error 2)"},
      {tampered, "Launcher helper bundle hash refused"},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(helper_bundle_path(context_, c.bundle), FailedWith(c.text)) << c.bundle;
  }
  EXPECT_EQ(helper_bundle_path(context_, bundle_), helper_);
}

}  // namespace
}  // namespace tarnwhistle::update_core
