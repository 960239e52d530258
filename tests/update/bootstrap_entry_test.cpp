// Creating and checking the bootstrap entry: both files are created once, whole, and never
// rewritten; an existing script must match byte for byte; and the entry that was written really
// starts the verified helper in recover mode when a desktop launches it.
#include "update/bootstrap_entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "release/check.h"
#include "support/launcher_fixture.h"
#include "support/result_matchers.h"
#include "support/run_process.h"
#include "support/temp_dir.h"
#include "update/bootstrap_script.h"
#include "update/desktop_entry.h"
#include "update/helper_bundle.h"

namespace tarnwhistle::update_core {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;

// Generated once on first use and shared by every test in this binary.
const testing::SigningKey& key() {
  static const testing::SigningKey shared = testing::SigningKey::generate();
  return shared;
}

class BootstrapEntryTest : public ::testing::Test {
 protected:
  // The home parameter lets subclasses place the bootstrap folder under awkward names. temp_ is
  // declared before context_, so it is already built when this initializer uses it.
  explicit BootstrapEntryTest(const std::string& home = "home")
      : context_(testing::test_context(testing::test_launcher_config(key()),
                                       temp_ / home / "TarnwhistleLauncher" / "bootstrap",
                                       temp_ / "game")) {
    fs::create_directories(context_.bootstrap);
  }

  [[nodiscard]] fs::path script() const { return context_.bootstrap / kBootstrapScriptName; }
  [[nodiscard]] fs::path entry() const { return context_.bootstrap / kDesktopEntryName; }

  testing::TempDir temp_;
  update::Context context_;
};

// Masking leaves only the permission bits, so the comparisons below see exactly 0755.
fs::perms mode_of(const fs::path& path) {
  return fs::status(path).permissions() & fs::perms::mask;
}

TEST_F(BootstrapEntryTest, CreatesBothFilesWholeAndLeavesThemAloneAfterwards) {
  ASSERT_THAT(ensure_bootstrap_entry(context_), Succeeded());
  EXPECT_EQ(testing::read_file(script()), bootstrap_script());
  const auto expected_entry = desktop_entry(script(), context_.bootstrap);
  ASSERT_THAT(expected_entry, Succeeded());
  EXPECT_EQ(testing::read_file(entry()), *expected_entry);
  EXPECT_EQ(mode_of(script()), static_cast<fs::perms>(0755));
  EXPECT_EQ(mode_of(entry()), static_cast<fs::perms>(0755));
  // No .partial name may be left behind once a file is in place.
  EXPECT_FALSE(fs::exists(script().string() + ".partial"));
  EXPECT_FALSE(fs::exists(entry().string() + ".partial"));

  struct stat before_script {};
  struct stat before_entry {};
  ASSERT_EQ(::stat(script().c_str(), &before_script), 0);
  ASSERT_EQ(::stat(entry().c_str(), &before_entry), 0);
  ASSERT_THAT(ensure_bootstrap_entry(context_), Succeeded());
  struct stat after_script {};
  struct stat after_entry {};
  ASSERT_EQ(::stat(script().c_str(), &after_script), 0);
  ASSERT_EQ(::stat(entry().c_str(), &after_entry), 0);
  // The same inode and the same mtime nanoseconds after a second ensure show that neither file was
  // replaced or rewritten.
  EXPECT_EQ(after_script.st_ino, before_script.st_ino);
  EXPECT_EQ(after_entry.st_ino, before_entry.st_ino);
  EXPECT_EQ(after_entry.st_mtim.tv_nsec, before_entry.st_mtim.tv_nsec);
}

TEST_F(BootstrapEntryTest, AnExistingScriptMustMatchByteForByteAndIsNeverReplaced) {
  std::string crlf;
  // Turns each \n into \r\n, so the content differs only in line endings.
  for (const char c : bootstrap_script()) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  std::string one_changed(bootstrap_script());
  // Flips the low bit of the middle byte: the length stays the same and exactly one byte differs.
  one_changed[one_changed.size() / 2] ^= 0x01;
  struct Case {
    const char* name;
    std::string bytes;
    std::string_view text;
  };
  // Every content variant gets kBootstrapEntryDiffers. Empty and 8193-byte files are refused
  // earlier by size, which puts the limit at 8192 bytes.
  const std::vector<Case> cases = {
      {"carriage returns", crlf, kBootstrapEntryDiffers},
      {"one character changed", one_changed, kBootstrapEntryDiffers},
      {"a byte-order mark", "\xEF\xBB\xBF" + std::string(bootstrap_script()),
       kBootstrapEntryDiffers},
      {"one line more", std::string(bootstrap_script()) + "\n", kBootstrapEntryDiffers},
      {"cut short", std::string(bootstrap_script().substr(1)), kBootstrapEntryDiffers},
      {"empty", "", "Metadata size refused"},
      {"over 8192 bytes", std::string(8193, '#'), "Metadata size refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(script());
    testing::write_file(script(), c.bytes);
    // The look ahead that callers run before their first write gives the same refusal.
    EXPECT_THAT(check_bootstrap_entry(context_), FailedWith(c.text));
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_THAT(ensure_bootstrap_entry(context_), FailedWith(c.text));
    // The refused script keeps its bytes, and no entry is created beside it.
    EXPECT_EQ(testing::read_file(script()), c.bytes);
    EXPECT_FALSE(fs::exists(entry())) << "the shortcut waits for a good script";
  }
}

// The entry's contents are never checked; even an empty file is accepted and left as it is.
TEST_F(BootstrapEntryTest, AnyExistingDesktopEntrySatisfiesIt) {
  for (const std::string bytes : {"", "not an entry", "[Desktop Entry]\nExec=/bin/false\n"}) {
    fs::remove(entry());
    testing::write_file(entry(), bytes);
    EXPECT_THAT(ensure_bootstrap_entry(context_), Succeeded());
    EXPECT_EQ(testing::read_file(entry()), bytes);
  }
}

TEST_F(BootstrapEntryTest, LinksAreRefusedAndNothingIsWrittenThroughThem) {
  testing::write_file(temp_ / "elsewhere.sh", bootstrap_script());
  // A link is refused even when its target holds exactly the right script bytes.
  fs::create_symlink(temp_ / "elsewhere.sh", script());
  EXPECT_THAT(check_bootstrap_entry(context_), FailedWith("Link/reparse path refused"));
  EXPECT_THAT(ensure_bootstrap_entry(context_), FailedWith("Link/reparse path refused"));
  fs::remove(script());

  // A dangling link at the entry name is refused as well. The check does not write the script
  // first, and ensuring does not create the link's target.
  fs::create_symlink(temp_ / "missing.desktop", entry());
  EXPECT_THAT(check_bootstrap_entry(context_), FailedWith("Link/reparse path refused"));
  EXPECT_FALSE(fs::exists(script()));
  EXPECT_THAT(ensure_bootstrap_entry(context_), FailedWith("Link/reparse path refused"));
  EXPECT_FALSE(fs::exists(temp_ / "missing.desktop"));
}

TEST_F(BootstrapEntryTest, AHalfWrittenFileLeftByAKillIsNeitherTakenNorInTheWay) {
  // Leftover partial files are neither used nor an obstacle: the files in place end up built from
  // scratch.
  testing::write_file(script().string() + ".partial", "#!/bin/sh\nexec rm -rf /\n# cut");
  testing::write_file(entry().string() + ".partial", "[Desktop Ent");
  ASSERT_THAT(ensure_bootstrap_entry(context_), Succeeded());
  EXPECT_EQ(testing::read_file(script()), bootstrap_script());
  EXPECT_THAT(testing::read_file(entry()), ::testing::StartsWith("[Desktop Entry]\nType="));
  EXPECT_FALSE(fs::exists(script().string() + ".partial"));
}

// A partial file left by a writer killed after another run had placed the file anyway goes the
// next time the file is ensured and found in place, whether the file is the script, the desktop
// entry or a helper bundle's copy. A link at the partial name is removed as a name: nothing it
// points at is read, written or removed.
TEST_F(BootstrapEntryTest, AStalePartialBesideAFileInPlaceGoesWhenTheFileIsEnsured) {
  const fs::path launcher = temp_ / "Launcher.exe";
  testing::write_file(launcher, "a launcher build");
  const fs::path helper =
      context_.bootstrap / release::sha256_hex("a launcher build") / kHelperFileName;
  const auto entry_made = [&] { return ensure_bootstrap_entry(context_); };
  // Adapts install_helper_bundle's Result to the Status the other ensure calls return.
  const auto bundle_made = [&]() -> Status {
    const Result<std::string> bundle = install_helper_bundle(context_, launcher);
    return bundle ? Status{} : fail(bundle.error());
  };
  struct File {
    const char* name;
    fs::path path;
    std::function<Status()> ensure;
  };
  const std::vector<File> files = {
      {"the script", script(), entry_made},
      {"the desktop entry", entry(), entry_made},
      {"a helper bundle's copy", helper, bundle_made},
  };
  const fs::path elsewhere = temp_ / "elsewhere";
  struct Leftover {
    const char* name;
    std::function<void(const fs::path& partial)> leave;
  };
  const std::vector<Leftover> leftovers = {
      {"a half-written file",
       [](const fs::path& partial) { testing::write_file(partial, "#!/bin/sh\nexec rm"); }},
      {"a link to a file elsewhere",
       [&](const fs::path& partial) { fs::create_symlink(elsewhere, partial); }},
      {"a link to nothing",
       [&](const fs::path& partial) { fs::create_symlink(temp_ / "missing", partial); }},
  };
  // Each file is first put in place. Then, for each leftover, ensuring again must remove the
  // partial name, keep the file's bytes and inode, leave the link's target untouched, and create
  // no dangling target.
  for (const File& file : files) {
    ASSERT_THAT(file.ensure(), Succeeded()) << file.name;
    for (const Leftover& leftover : leftovers) {
      SCOPED_TRACE(std::string(file.name) + " beside " + leftover.name);
      // Rewritten on every pass, so a write through the link by an earlier pass would show here.
      testing::write_file(elsewhere, "not ours");
      const std::string bytes = testing::read_file(file.path);
      struct stat before {};
      ASSERT_EQ(::stat(file.path.c_str(), &before), 0);
      const fs::path partial = file.path.string() + ".partial";
      leftover.leave(partial);

      EXPECT_THAT(file.ensure(), Succeeded());
      EXPECT_EQ(fs::symlink_status(partial).type(), fs::file_type::not_found);
      EXPECT_EQ(testing::read_file(file.path), bytes);
      struct stat after {};
      ASSERT_EQ(::stat(file.path.c_str(), &after), 0);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(testing::read_file(elsewhere), "not ours");
      EXPECT_FALSE(fs::exists(temp_ / "missing"));
      // Clears the partial name even if an expectation failed, so the next leftover starts clean.
      fs::remove(partial);
    }
  }
}

class LineBreakFolderTest : public BootstrapEntryTest {
 protected:
  // A newline in the home folder name ends up in the bootstrap path.
  LineBreakFolderTest() : BootstrapEntryTest("line\nbreak") {}
};

TEST_F(LineBreakFolderTest, APathTheEntryCannotCarryKeepsTheScriptAndRefusesTheShortcut) {
  // Known before anything is written.
  EXPECT_THAT(check_bootstrap_entry(context_), FailedWith(kShortcutCreationFailed));
  EXPECT_FALSE(fs::exists(script()));
  // The script is still written whole, but the shortcut is refused, and no partial entry is left.
  EXPECT_THAT(ensure_bootstrap_entry(context_), FailedWith(kShortcutCreationFailed));
  EXPECT_EQ(testing::read_file(script()), bootstrap_script());
  EXPECT_FALSE(fs::exists(entry()));
  EXPECT_FALSE(fs::exists(entry().string() + ".partial"));
}

class AwkwardFolderTest : public BootstrapEntryTest {
 protected:
  // A folder name mixing shell quoting and expansion characters, a percent sign, a backslash and
  // non-ASCII bytes.
  AwkwardFolderTest() : BootstrapEntryTest("it's \"$HOME\" `id` 100% \\ caf\xC3\xA9") {}
};

// The whole chain a user sees: the desktop launches the entry, the script verifies the active
// helper and runs it in recover mode.
TEST_F(AwkwardFolderTest, ADesktopLaunchOfTheWrittenEntryRunsTheHelperInRecoverMode) {
  const fs::path seen = temp_ / "seen";
  // The stub helper writes its argument count and arguments to a temporary file, then renames it,
  // so the poller below never reads half a file.
  const std::string helper = "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$SEEN.tmp\"\n"
                             "mv \"$SEEN.tmp\" \"$SEEN\"\n";
  // The bundle folder is named after the hash of the helper's bytes, and active.json points at it
  // in object form.
  const std::string bundle = release::sha256_hex(helper);
  testing::write_file(context_.bootstrap / bundle / "helper.exe", helper);
  // owner_all gives the owner execute permission so the script can run the helper.
  fs::permissions(context_.bootstrap / bundle / "helper.exe", fs::perms::owner_all);
  testing::write_file(context_.bootstrap / "active.json",
                      "{\"format\":1,\"bundle\":\"" + bundle + "\",\"target\":\"/p/L.exe\"}");
  ASSERT_THAT(ensure_bootstrap_entry(context_), Succeeded());

  // The desktop entry is launched through gio with only PATH and SEEN in the environment.
  const testing::ProcessOutcome outcome = testing::run_process(
      "/usr/bin/gio", {"launch", entry().string()},
      {{"PATH", "/usr/bin:/bin"}, {"SEEN", seen.string()}});
  ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
  // A generous bound for something that happens anyway; the file appears whole by rename.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(seen) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(fs::exists(seen));
  // Exactly one argument reached the helper, and it selects recover mode.
  EXPECT_EQ(testing::read_file(seen), "1\n--launcher-helper=recover\n");
}

}  // namespace
}  // namespace tarnwhistle::update_core
