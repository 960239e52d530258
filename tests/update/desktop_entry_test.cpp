// The bootstrap entry's Desktop Entry: its exact text, acceptance by desktop-file-validate, and a
// real launch through GLib that must reach the script as one argument from the bootstrap folder,
// whatever characters the folder's path holds.
#include "update/desktop_entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/result_matchers.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tarnwhistle::update_core {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;

// Folder names that a pasted, unquoted path would turn into other words, variables, commands or
// field codes.
const std::vector<std::string>& awkward_names() {
  static const std::vector<std::string> names = {
      "plain",        "two words", "it's",      "q\"uote",  "$HOME",       "back\\slash",
      "`id`",         "%f %U %%",  "semi;colon", "a&b|c>d", "caf\xC3\xA9", "~tilde",
      "(paren)#hash", "*?[]",      "\\\\\"\"$$",
  };
  return names;
}

TEST(DesktopExecArgumentTest, QuotesThenEscapesAsTheFormatReadsIt) {
  struct Case {
    std::string text;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"/a/b", R"("/a/b")"},
      {"/a b", R"("/a b")"},
      {"/it's", R"("/it's")"},
      {"/q\"", R"("/q\\"")"},
      {"/$x", R"("/\\$x")"},
      {"/`x`", R"("/\\`x\\`")"},
      {"/a\\b", R"("/a\\\\b")"},
      {"/100%", R"("/100%%")"},
      {"/%f", R"("/%%f")"},
      {"/caf\xC3\xA9", "\"/caf\xC3\xA9\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(desktop_exec_argument(c.text), c.written) << c.text;
  }
}

TEST(DesktopEntryTest, WritesTheEntryForTheScriptAndItsFolder) {
  const auto entry = desktop_entry("/h/o'b $x/bootstrap/Start-Tarnwhistle.sh",
                                   "/h/o'b $x/bootstrap\\");
  ASSERT_THAT(entry, Succeeded());
  EXPECT_EQ(*entry,
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Tarnwhistle Launcher\n"
            "Exec=/bin/sh \"/h/o'b \\\\$x/bootstrap/Start-Tarnwhistle.sh\"\n"
            "Path=/h/o'b $x/bootstrap\\\\\n"
            "Terminal=false\n");
}

TEST(DesktopEntryTest, RefusesPathsTheFormatCannotCarry) {
  const std::vector<std::string> bad = {
      "/a\nb", "/a\rb", "/a\tb", std::string("/a\0b", 4), "/a\x7f", "/a\x1b[31m", "/a\xff",
      "/a\xC3",
  };
  for (const std::string& text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THAT(desktop_entry(fs::path(text) / "Start-Tarnwhistle.sh", "/ok"),
                FailedWith(kShortcutCreationFailed));
    EXPECT_THAT(desktop_entry("/ok/Start-Tarnwhistle.sh", text),
                FailedWith(kShortcutCreationFailed));
  }
}

TEST(DesktopEntryTest, DesktopFileValidateAcceptsEveryAwkwardFolder) {
  const testing::TempDir temp;
  for (const std::string& name : awkward_names()) {
    SCOPED_TRACE(name);
    const fs::path folder = temp / name / "bootstrap";
    const auto entry = desktop_entry(folder / "Start-Tarnwhistle.sh", folder);
    ASSERT_THAT(entry, Succeeded());
    const fs::path file = temp / ("entry-" + std::to_string(&name - awkward_names().data()) +
                                  ".desktop");
    testing::write_file(file, *entry);
    const testing::ProcessOutcome outcome =
        testing::run_process("/usr/bin/desktop-file-validate", {file.string()}, {});
    EXPECT_EQ(outcome.exit_code, 0) << outcome.out << outcome.err;
    EXPECT_EQ(outcome.out, "");
  }
}

// Launches the entry with GLib's own desktop-entry reader: the stand-in script writes the
// argument count, its own path and the working folder into a file beside it.
TEST(DesktopEntryTest, ALaunchRunsTheScriptAsOneArgumentFromItsFolder) {
  const testing::TempDir temp;
  for (const std::string& name : awkward_names()) {
    SCOPED_TRACE(name);
    const fs::path folder = temp / name / "bootstrap";
    const fs::path script = folder / "Start-Tarnwhistle.sh";
    const fs::path seen = temp / ("seen-" + std::to_string(&name - awkward_names().data()));
    testing::write_file(script, "printf '%s\\n' \"$#\" \"$0\" \"$(pwd)\" > \"$SEEN.tmp\"\n"
                                "mv \"$SEEN.tmp\" \"$SEEN\"\n");
    const auto entry = desktop_entry(script, folder);
    ASSERT_THAT(entry, Succeeded());
    const fs::path file = folder / kDesktopEntryName;
    testing::write_file(file, *entry);

    const testing::ProcessOutcome outcome = testing::run_process(
        "/usr/bin/gio", {"launch", file.string()},
        {{"PATH", "/usr/bin:/bin"}, {"SEEN", seen.string()}});
    ASSERT_EQ(outcome.exit_code, 0) << outcome.err;
    // gio returns once the child is spawned; the file appears whole by rename. A generous
    // bound for something that happens anyway.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(seen) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(fs::exists(seen));
    EXPECT_EQ(testing::read_file(seen), "0\n" + script.string() + "\n" + folder.string() + "\n");
  }
}

}  // namespace
}  // namespace tarnwhistle::update_core
