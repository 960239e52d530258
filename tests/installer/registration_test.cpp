// The registration check across registration, active pointer, installed path, game root,
// install configuration, helper bundle and launcher executable, on a real first installation.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "installer/registration.h"
#include "installer_fixture.h"
#include "support/result_matchers.h"

namespace tarnwhistle::testing {
namespace {

class RegistrationTest : public InstallerTest {
 protected:
  // Every test starts from a real first installation to the new root, configured in install.json.
  void SetUp() override { install_fresh(); }

  // This writes a format-1 registration with both texts inserted verbatim, so a case can change
  // one field and leave the rest as installed.
  void write_registration(std::string_view target, std::string_view game_root) const {
    write_file(storage() / "setup-registration.json",
               R"({"format":1,"target":")" + std::string(target) + R"(","game_root":")" +
                   std::string(game_root) + R"("})");
  }
  // The bundle is always source_hash(), the digest the fresh install's pointer carries. Only the
  // format and target vary.
  void write_pointer(std::uint64_t format, std::string_view target) const {
    write_file(bootstrap() / "active.json", R"({"format":)" + std::to_string(format) +
                                                R"(,"bundle":")" + source_hash() +
                                                R"(","target":")" + std::string(target) + R"("})");
  }
};

TEST_F(RegistrationTest, AFreshInstallationIsConsistent) {
  const auto pointer = installer::verify_registration(context(new_root()), new_root());
  ASSERT_THAT(pointer, Succeeded());
  // The check returns the active pointer it verified: format 1, bundle digest and installed path.
  EXPECT_EQ(*pointer, (update::Pointer{1, source_hash(), installed().string()}));
  EXPECT_EQ(installer::registration_path().value(), storage() / "setup-registration.json");
  // The root given with a trailing separator or a doubled one names the same folder.
  EXPECT_THAT(installer::verify_registration(context(new_root()), new_root().string() + "/"),
              Succeeded());
  EXPECT_THAT(installer::verify_registration(context(new_root()),
                                             new_root().parent_path().string() + "//Tarnwhistle"),
              Succeeded());
}

TEST_F(RegistrationTest, EachDisagreementIsRefusedWithItsText) {
  const std::string inconsistent = "T6 Setup registration inconsistent";
  struct Case {
    std::string name;
    std::function<void()> change;
    std::string refusal;
    // When this is true, only the start of the refusal is fixed. The rest is the underlying
    // error's own detail.
    bool prefix = false;
  };
  const std::vector<Case> cases = {
      {"registration missing",
       [&] { std::filesystem::remove(storage() / "setup-registration.json"); },
       "Filesystem refused: ", true},
      {"registration not strict JSON",
       [&] { write_file(storage() / "setup-registration.json", R"({"format":1})"); },
       "Strict JSON refused: ", true},
      {"active pointer missing", [&] { std::filesystem::remove(bootstrap() / "active.json"); },
       "Filesystem refused: ", true},
      {"pointer format 2", [&] { write_pointer(2, installed().string()); }, inconsistent},
      {"registration format 2",
       [&] {
         write_file(storage() / "setup-registration.json",
                    R"({"format":2,"target":")" + installed().string() + R"(","game_root":")" +
                        new_root().string() + R"("})");
       },
       inconsistent},
      {"registration names another launcher path",
       [&] {
         // This is a well-formed registration whose target is another path entirely.
         write_registration(local().string() + "/Programs/Other/TarnwhistleLauncher.exe",
                            new_root().string());
       },
       inconsistent},
      // The same path as the installed one, but not the pointer's text byte for byte.
      {"registration target text differs from the pointer's",
       [&] {
         write_registration(local().string() + "/Programs//TarnwhistleLauncher/TarnwhistleLauncher.exe",
                            new_root().string());
       },
       inconsistent},
      {"registration names another game root",
       [&] { write_registration(installed().string(), (env_.scratch / "Other").string()); },
       inconsistent},
      {"install.json missing", [&] { std::filesystem::remove(storage() / "install.json"); },
       "T6 game configuration missing"},
      {"helper bundle corrupted",
       [&] { write_file(bootstrap() / source_hash() / "helper.exe", "tampered helper"); },
       "Launcher helper bundle hash refused"},
      {"launcher replaced", [&] { write_file(installed(), "another launcher"); },
       "Registered launcher differs from its helper"},
      {"launcher missing without an uninstall record", [&] { std::filesystem::remove(installed()); },
       "Filesystem refused: ", true},
      {"launcher missing, uninstall record of another launcher",
       [&] {
         std::filesystem::remove(installed());
         // The uninstall record's bundle is 64 'c', not the pointer's digest, so it cannot vouch
         // for the missing launcher.
         write_file(bootstrap() / "uninstalled.json",
                    R"({"format":1,"bundle":")" + std::string(64, 'c') + R"(","target":")" +
                        installed().string() + R"("})");
       },
       "Missing T6 launcher requires inspection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SetUp installs only once per test, so each case's change is undone by restoring this copy of
    // LOCALAPPDATA. Each case therefore meets the installed machine.
    const TempDir saved;
    std::filesystem::copy(local(), saved.path() / "Local", std::filesystem::copy_options::recursive);
    c.change();
    const auto result = installer::verify_registration(context(new_root()), new_root());
    if (c.prefix) {
      EXPECT_THAT(result, FailedStartingWith(c.refusal));
    } else {
      EXPECT_THAT(result, FailedWith(c.refusal));
    }
    std::filesystem::remove_all(local());
    std::filesystem::copy(saved.path() / "Local", local(), std::filesystem::copy_options::recursive);
  }
}

TEST_F(RegistrationTest, RegistrationIsReadBeforeThePointer) {
  std::filesystem::remove(storage() / "setup-registration.json");
  std::filesystem::remove(bootstrap() / "active.json");
  // Here the full text, including the OS error number, is fixed rather than only its prefix.
  EXPECT_THAT(installer::verify_registration(context(new_root()), new_root()),
              FailedWith("Filesystem refused: No such file or directory (os error 2)"));
}

TEST_F(RegistrationTest, AnUninstalledLauncherPassesWhileItsRecordMatches) {
  std::filesystem::remove(installed());
  // An uninstall record identical to the active pointer stands in for the removed launcher.
  std::filesystem::copy_file(bootstrap() / "active.json", bootstrap() / "uninstalled.json");
  EXPECT_THAT(installer::verify_registration(context(new_root()), new_root()), Succeeded());
  EXPECT_THAT(installer::verify_registered_launcher(
                  update::Pointer{1, source_hash(), installed().string()},
                  bootstrap() / "uninstalled.json"),
              Succeeded());
  // A target that differs by one trailing character no longer matches the record, so the missing
  // launcher needs inspection.
  EXPECT_THAT(installer::verify_registered_launcher(
                  update::Pointer{1, source_hash(), installed().string() + "x"},
                  bootstrap() / "uninstalled.json"),
              FailedWith("Missing T6 launcher requires inspection"));
}

}  // namespace
}  // namespace tarnwhistle::testing
