// The bootstrap script, run as it is written under /bin/sh against good and tampered bootstrap
// folders: each refusal gives its one line on standard error and status 1 before any helper
// runs, and a good folder hands over to the verified helper with exactly one argument.
#include "update/bootstrap_script.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "release/check.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace tarnwhistle::update_core {
namespace {

namespace fs = std::filesystem;
using testing::ProcessOutcome;
using testing::write_file;

// A helper stand-in that names itself, lists its arguments one a line and exits with 7.
std::string stub_helper(std::string_view name) {
  // printf reuses its format for each argument, so the name, the argument count and each argument
  // land on separate lines; exit 7 keeps a helper's own exit apart from the script's refusal
  // status 1.
  return "#!/bin/sh\nprintf '%s\\n' " + std::string(name) +
         " \"$#\" \"$@\"\nexit 7\n";
}

// A record in the launcher's compact form, its value padded through the target text to `size`
// bytes when that is given.
std::string pointer_record(std::string_view bundle, std::size_t size = 0) {
  // With a 64-digit bundle the unpadded record is 22 + 64 + 15 + 7 = 108 bytes, so size 4096
  // inserts 3988 'a's before "L.exe" and size 0 or anything up to 108 adds none.
  const std::string head = "{\"format\":1,\"bundle\":\"" + std::string(bundle) + "\",\"target\":\"/p/";
  const std::string tail = "L.exe\"}";
  const std::size_t pad = size > head.size() + tail.size() ? size - head.size() - tail.size() : 0;
  return head + std::string(pad, 'a') + tail;
}

// Pads the same way as pointer_record; every field but owner_bundle and the padded target is
// fixed, with stage "prepared" and the launch fields null.
std::string transaction_record(std::string_view owner, std::size_t size = 0) {
  const std::string head = "{\"format\":1,\"owner_bundle\":\"" + std::string(owner) +
                           "\",\"target\":\"/p/";
  const std::string tail =
      "L.exe\",\"before\":\"00\",\"token\":\"t\",\"parent_pid\":1,\"parent_start\":\"0\","
      "\"stage\":\"prepared\",\"new_bundle\":null,\"launch_intent\":false,\"launch_pid\":null,"
      "\"launch_start\":null}";
  const std::size_t pad = size > head.size() + tail.size() ? size - head.size() - tail.size() : 0;
  return head + std::string(pad, 'a') + tail;
}

// <temp>/home/TarnwhistleLauncher/bootstrap with the script, an active helper "active" and an
// owner helper "owner" installed under their digests, and active.json naming the active one.
class BootstrapFolder {
 public:
  BootstrapFolder() : BootstrapFolder("home") {}
  // The root is three folders below the home folder, so the installation folder that a helper is
  // told about is <temp>/<home>. Only transaction.json can make the script pick the owner helper,
  // since active.json names the active one.
  explicit BootstrapFolder(const std::string& home)
      : root_(temp_ / home / "TarnwhistleLauncher" / "bootstrap") {
    write_file(root_ / kBootstrapScriptName, bootstrap_script());
    active_ = install_helper("active");
    owner_ = install_helper("owner");
    write_file(root_ / "active.json", pointer_record(active_));
  }

  // The bundle folder's name is the SHA-256 hex of the helper's bytes, which the script checks
  // before running it. owner_all makes the file executable and leaves it writable by the user
  // alone.
  std::string install_helper(std::string_view name) {
    const std::string bytes = stub_helper(name);
    const std::string bundle = release::sha256_hex(bytes);
    write_file(root_ / bundle / "helper.exe", bytes);
    fs::permissions(root_ / bundle / "helper.exe", fs::perms::owner_all);
    return bundle;
  }

  // Runs the script through `script_path` (default: its own path).
  [[nodiscard]] ProcessOutcome run(const fs::path& script_path = {},
                                   std::map<std::string, std::string> env = {}) const {
    // The script is passed to /bin/sh as its only argument, so it needs no execute bit. PATH is
    // set over any caller value, so the script's tools come from the system folders.
    const fs::path path = script_path.empty() ? root_ / kBootstrapScriptName : script_path;
    env["PATH"] = "/usr/bin:/bin";
    return testing::run_process("/bin/sh", {path.string()}, env);
  }

  [[nodiscard]] const fs::path& root() const { return root_; }
  [[nodiscard]] const fs::path& temp() const { return temp_.path(); }
  [[nodiscard]] const std::string& active() const { return active_; }
  [[nodiscard]] const std::string& owner() const { return owner_; }

 private:
  // Declared before root_ so it is built first; root_'s initializer reads temp_.
  testing::TempDir temp_;
  fs::path root_;
  std::string active_;
  std::string owner_;
};

// The helpers print to standard output, so an empty out shows that no helper ran.
void expect_refused(const ProcessOutcome& outcome, std::string_view text) {
  EXPECT_EQ(outcome.exit_code, 1);
  EXPECT_EQ(outcome.err, std::string(text) + "\n");
  EXPECT_EQ(outcome.out, "") << "a helper ran";
}

// The three lines are the helper's name, an argument count of exactly 1 and the recover flag.
void expect_ran(const ProcessOutcome& outcome, std::string_view helper) {
  EXPECT_EQ(outcome.exit_code, 7) << outcome.err;
  EXPECT_EQ(outcome.out, std::string(helper) + "\n1\n--launcher-helper=recover\n");
  EXPECT_EQ(outcome.err, "");
}

TEST(BootstrapScriptTextTest, IsPlainAsciiWithLineFeedsAndFitsTheComparisonLimit) {
  const std::string_view script = bootstrap_script();
  ASSERT_FALSE(script.empty());
  // The script text must fit within kBootstrapScriptReadMax.
  EXPECT_LE(script.size(), kBootstrapScriptReadMax);
  EXPECT_TRUE(script.starts_with("#!/bin/sh\n"));
  EXPECT_EQ(script.back(), '\n');
  // Only line feeds and printable ASCII are allowed, so a carriage return, a tab or any byte of
  // 0x7F or above fails.
  for (const char c : script) {
    const auto byte = static_cast<unsigned char>(c);
    ASSERT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7F)) << "byte " << int{byte};
  }
  // Two calls return the same pointer, so the text is one fixed buffer and is not rebuilt on each
  // call.
  EXPECT_EQ(bootstrap_script().data(), script.data()) << "one fixed text";
}

TEST(BootstrapScriptTextTest, ParsesUnderTheShell) {
  const testing::TempDir temp;
  write_file(temp / "s.sh", bootstrap_script());
  // With sh -n the shell parses the script without running any command.
  const ProcessOutcome outcome =
      testing::run_process("/bin/sh", {"-n", (temp / "s.sh").string()}, {});
  EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
}

TEST(BootstrapScriptTest, RunsTheActiveHelperWithExactlyTheRecoverArgument) {
  const BootstrapFolder folder;
  expect_ran(folder.run(), "active");
}

TEST(BootstrapScriptTest, APendingTransactionRunsItsOwnerAfterReadingActiveJson) {
  BootstrapFolder folder;
  write_file(folder.root() / "transaction.json", transaction_record(folder.owner()));
  expect_ran(folder.run(), "owner");

  // The owner decides even when the pointer's bundle is not a digest at all...
  write_file(folder.root() / "active.json", pointer_record("ACTIVE"));
  expect_ran(folder.run(), "owner");
  // ...but active.json is still read first.
  write_file(folder.root() / "active.json", pointer_record(folder.active(), 4097));
  // A 4097-byte active.json is refused even though the transaction alone decides which helper
  // runs.
  expect_refused(folder.run(), "Bootstrap metadata refused");
}

TEST(BootstrapScriptTest, RecordSizesUpToTheirLimits) {
  struct Case {
    const char* name;
    std::size_t active_size;
    std::size_t transaction_size;  // 0: no transaction
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"active at 4096", 4096, 0, true},
      {"active at 4097", 4097, 0, false},
      {"transaction at 16384", 0, 16384, true},
      {"transaction at 16385", 0, 16385, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BootstrapFolder folder;
    write_file(folder.root() / "active.json", pointer_record(folder.active(), c.active_size));
    if (c.transaction_size != 0) {
      write_file(folder.root() / "transaction.json",
                 transaction_record(folder.owner(), c.transaction_size));
    }
    // Checks that the padding produced exactly the intended size before the script is judged on
    // it, so 4096 against 4097 really tests the limit.
    ASSERT_EQ(fs::file_size(folder.root() / (c.transaction_size ? "transaction.json"
                                                                 : "active.json")),
              c.transaction_size ? c.transaction_size : std::max<std::size_t>(c.active_size, 1));
    if (c.accepted) {
      expect_ran(folder.run(), c.transaction_size ? "owner" : "active");
    } else {
      expect_refused(folder.run(), "Bootstrap metadata refused");
    }
  }
}

TEST(BootstrapScriptTest, RefusesMalformedRecords) {
  struct Case {
    const char* name;
    const char* file;
    std::function<std::string(const BootstrapFolder&)> bytes;
  };
  // The lambdas below capture this by reference, which holds because they are called only inside
  // this test's loop.
  const auto valid_active = [](const BootstrapFolder& f) { return pointer_record(f.active()); };
  // Every case but the last two replaces active.json in a fresh folder whose other files are all
  // valid, so the single change causes the refusal.
  const std::vector<Case> cases = {
      {"not json", "active.json", [](const BootstrapFolder&) { return std::string("bundle"); }},
      {"empty object", "active.json", [](const BootstrapFolder&) { return std::string("{}"); }},
      {"truncated", "active.json",
       [&](const BootstrapFolder& f) {
         const std::string whole = valid_active(f);
         return whole.substr(0, whole.size() - 1);
       }},
      {"value without its closing quote", "active.json",
       [](const BootstrapFolder& f) { return "{\"format\":1,\"bundle\":\"" + f.active() + "}"; }},
      {"keys in another order", "active.json",
       [](const BootstrapFolder& f) {
         return "{\"bundle\":\"" + f.active() + "\",\"format\":1,\"target\":\"/p/L.exe\"}";
       }},
      {"another format", "active.json",
       [](const BootstrapFolder& f) {
         return "{\"format\":2,\"bundle\":\"" + f.active() + "\",\"target\":\"/p/L.exe\"}";
       }},
      {"bundle not a text", "active.json",
       [](const BootstrapFolder&) {
         return std::string("{\"format\":1,\"bundle\":null,\"target\":\"/p/L.exe\"}");
       }},
      {"trailing line", "active.json",
       [&](const BootstrapFolder& f) { return valid_active(f) + "\n"; }},
      {"a NUL byte", "active.json",
       [&](const BootstrapFolder& f) { return valid_active(f) + std::string(1, '\0'); }},
      {"transaction not json", "transaction.json",
       [](const BootstrapFolder&) { return std::string("[1]"); }},
      {"transaction with the pointer's key", "transaction.json",
       [](const BootstrapFolder& f) { return pointer_record(f.owner()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BootstrapFolder folder;
    write_file(folder.root() / c.file, c.bytes(folder));
    expect_refused(folder.run(), "Bootstrap metadata refused");
  }
}

TEST(BootstrapScriptTest, RefusesRecordsThatAreLinksOrNotFiles) {
  struct Case {
    const char* name;
    std::function<void(const BootstrapFolder&)> tamper;
  };
  const std::vector<Case> cases = {
      {"active.json a link to a valid record",
       [](const BootstrapFolder& f) {
         // The record's bytes stay valid, so only the link itself causes the refusal.
         fs::rename(f.root() / "active.json", f.temp() / "elsewhere.json");
         fs::create_symlink(f.temp() / "elsewhere.json", f.root() / "active.json");
       }},
      {"active.json a folder",
       [](const BootstrapFolder& f) {
         fs::remove(f.root() / "active.json");
         fs::create_directory(f.root() / "active.json");
       }},
      {"active.json a pipe",
       [](const BootstrapFolder& f) {
         fs::remove(f.root() / "active.json");
         // ASSERT_EQ in a void lambda returns only from the lambda, so a failed mkfifo still lets
         // the loop run the script.
         ASSERT_EQ(::mkfifo((f.root() / "active.json").c_str(), 0600), 0);
       }},
      {"transaction.json a dangling link",
       [](const BootstrapFolder& f) {
         // A missing transaction.json means no transaction, but a dangling link in its place is
         // refused.
         fs::create_symlink(f.temp() / "missing.json", f.root() / "transaction.json");
       }},
      {"transaction.json a link to a valid record",
       [](const BootstrapFolder& f) {
         write_file(f.temp() / "t.json", transaction_record(f.owner()));
         fs::create_symlink(f.temp() / "t.json", f.root() / "transaction.json");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BootstrapFolder folder;
    c.tamper(folder);
    expect_refused(folder.run(), "Bootstrap metadata refused");
  }
}

TEST(BootstrapScriptTest, RefusesABundleThatIsNotSixtyFourLowerCaseHexDigits) {
  const BootstrapFolder probe;
  // Upper-casing keeps the length at 64 and changes only the letter digits.
  std::string upper = probe.active();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Covers 63 digits, 65 digits, an empty value, a 64-character path through "..", a non-hex
  // letter, a slash and a JSON escape in place of the last digit. These are well-formed records,
  // so the message is the bundle refusal, not the metadata one.
  const std::vector<std::string> bundles = {
      upper, probe.active().substr(1), probe.active() + "0", "", "../" + probe.active().substr(3),
      probe.active().substr(0, 63) + "g", probe.active().substr(0, 63) + "/",
      probe.active().substr(0, 62) + "\\u0030",
  };
  for (const std::string& bundle : bundles) {
    SCOPED_TRACE(bundle);
    BootstrapFolder folder;
    write_file(folder.root() / "active.json", pointer_record(bundle));
    expect_refused(folder.run(), "Bootstrap bundle refused");
    // The same rule holds for the transaction's owner.
    write_file(folder.root() / "active.json", pointer_record(folder.active()));
    write_file(folder.root() / "transaction.json", transaction_record(bundle));
    expect_refused(folder.run(), "Bootstrap bundle refused");
  }
}

TEST(BootstrapScriptTest, RefusesALinkInTheRootOrAnyFolderAboveIt) {
  {
    SCOPED_TRACE("the bootstrap folder is a link");
    const BootstrapFolder folder;
    // The link resolves to the real folder holding valid files, so only the path the script was
    // started through causes the refusal.
    fs::create_symlink(folder.root(), folder.temp() / "linked");
    expect_refused(folder.run(folder.temp() / "linked" / kBootstrapScriptName),
                   "Bootstrap path refused");
  }
  {
    SCOPED_TRACE("a folder above it is a link");
    const BootstrapFolder folder;
    fs::create_symlink(folder.root().parent_path(), folder.temp() / "linked");
    expect_refused(folder.run(folder.temp() / "linked" / "bootstrap" / kBootstrapScriptName),
                   "Bootstrap path refused");
  }
  {
    SCOPED_TRACE("a link passed through and left by ..");
    const BootstrapFolder folder;
    // linked points to <temp>/home, so linked/.. resolves to <temp> and the path ends at the real
    // bootstrap folder. It is still refused because it passes through a link.
    fs::create_symlink(folder.temp() / "home", folder.temp() / "linked");
    expect_refused(
        folder.run(folder.temp() / "linked" / ".." / "home" / "TarnwhistleLauncher" / "bootstrap" /
                   kBootstrapScriptName),
        "Bootstrap path refused");
  }
}

TEST(BootstrapScriptTest, RefusesAHelperReachedThroughALink) {
  struct Case {
    const char* name;
    std::function<void(const BootstrapFolder&)> tamper;
  };
  const std::vector<Case> cases = {
      {"helper.exe a link to the right bytes",
       [](const BootstrapFolder& f) {
         // The link's target holds the exact bytes under the right digest, so the refusal comes
         // from the link and not from the hash.
         const fs::path helper = f.root() / f.active() / "helper.exe";
         fs::rename(helper, f.temp() / "real.exe");
         fs::create_symlink(f.temp() / "real.exe", helper);
       }},
      {"the bundle folder a link to the right folder",
       [](const BootstrapFolder& f) {
         const fs::path bundle = f.root() / f.active();
         fs::rename(bundle, f.temp() / "real");
         fs::create_symlink(f.temp() / "real", bundle);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BootstrapFolder folder;
    c.tamper(folder);
    expect_refused(folder.run(), "Bootstrap helper path refused");
  }
}

TEST(BootstrapScriptTest, RefusesAHelperWhoseBytesDoNotHashToItsBundle) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"another helper's bytes", stub_helper("intruder")},
      {"one byte more", stub_helper("active") + "#"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BootstrapFolder folder;
    write_file(folder.root() / folder.active() / "helper.exe", c.bytes);
    expect_refused(folder.run(), "Bootstrap helper hash refused");
  }
}

// In both cases the script still exits 1 and runs no helper, but the message comes from the
// failing tool rather than the script's own one line.
TEST(BootstrapScriptTest, AMissingHelperOrPointerStopsWithTheToolsOwnMessage) {
  {
    const BootstrapFolder folder;
    fs::remove(folder.root() / folder.active() / "helper.exe");
    const ProcessOutcome outcome = folder.run();
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_THAT(outcome.err, ::testing::HasSubstr("No such file or directory"));
    EXPECT_EQ(outcome.out, "");
  }
  {
    const BootstrapFolder folder;
    fs::remove(folder.root() / "active.json");
    const ProcessOutcome outcome = folder.run();
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_THAT(outcome.err, ::testing::HasSubstr("No such file or directory"));
    EXPECT_EQ(outcome.out, "");
  }
}

TEST(BootstrapScriptTest, FoldersWithShellSpecialCharactersStayOnePath) {
  // Every character here would change a command built by pasting the path unquoted.
  for (const std::string home : {"a b", "it's", "q\"uote", "$HOME", "back\\slash", "`true`",
                                 "semi;colon", "-dash", "*", "line\nbreak", "caf\xC3\xA9"}) {
    SCOPED_TRACE(home);
    const BootstrapFolder folder(home);
    expect_ran(folder.run(), "active");
  }
}

TEST(BootstrapScriptTest, RunsFromARelativePath) {
  const BootstrapFolder folder;
  // The folder reaches the inner shell as $1 with "sh" as $0, so its path is passed as an argument
  // and never pasted into the command text; the script then starts with only its bare name.
  const ProcessOutcome outcome = testing::run_process(
      "/bin/sh",
      {"-c", "cd \"$1\" && exec /bin/sh " + std::string(kBootstrapScriptName), "sh",
       folder.root().string()},
      {{"PATH", "/usr/bin:/bin"}});
  expect_ran(outcome, "active");
}

// The helper finds its installation from LOCALAPPDATA; the script hands it the one that holds
// the script, whatever the environment named, and refuses a folder that is not an
// installation's bootstrap folder.
TEST(BootstrapScriptTest, TheHelperWorksOnTheInstallationThatHoldsTheScript) {
  const BootstrapFolder folder;
  // This helper prints only its LOCALAPPDATA. It is installed under its own digest and named in
  // active.json, so the hash and pointer checks pass.
  const std::string bytes = "#!/bin/sh\nprintf '%s\\n' \"$LOCALAPPDATA\"\nexit 7\n";
  const std::string bundle = release::sha256_hex(bytes);
  write_file(folder.root() / bundle / "helper.exe", bytes);
  fs::permissions(folder.root() / bundle / "helper.exe", fs::perms::owner_all);
  write_file(folder.root() / "active.json", pointer_record(bundle));
  const std::string other = (folder.temp() / "other").string();
  // The variants give no variables, only XDG_DATA_HOME, or LOCALAPPDATA, XDG_DATA_HOME and HOME
  // all naming another folder; every run must still print <temp>/home.
  const std::map<std::string, std::string> environments[] = {
      {},
      {{"XDG_DATA_HOME", other}},
      {{"LOCALAPPDATA", other}, {"XDG_DATA_HOME", other}, {"HOME", other}},
  };
  for (const auto& env : environments) {
    SCOPED_TRACE(::testing::PrintToString(env));
    const ProcessOutcome outcome = folder.run({}, env);
    EXPECT_EQ(outcome.exit_code, 7) << outcome.err;
    EXPECT_EQ(outcome.out, (folder.temp() / "home").string() + "\n");
  }

  // The copy sits directly under <temp>/home without the TarnwhistleLauncher folder, so it is not
  // an installation's bootstrap folder even though its files are complete.
  const fs::path elsewhere = folder.temp() / "home" / "bootstrap";
  fs::create_directories(elsewhere);
  fs::copy(folder.root(), elsewhere, fs::copy_options::recursive);
  expect_refused(folder.run(elsewhere / kBootstrapScriptName), "Bootstrap path refused");
}

// Anything the script trusts must be the user's own and writable by the user alone: another
// user could otherwise change it between the check and its use.
TEST(BootstrapScriptTest, RefusesEntriesOtherUsersCanChange) {
  struct Case {
    const char* name;
    std::function<fs::path(const BootstrapFolder&)> entry;
    std::string_view text;
  };
  // The expected message depends on which entry is tampered with: the folder and script give the
  // path refusal, the two records the metadata refusal, and the bundle folder and helper the
  // helper path refusal.
  const std::vector<Case> cases = {
      {"the bootstrap folder", [](const BootstrapFolder& f) { return f.root(); },
       "Bootstrap path refused"},
      {"the script", [](const BootstrapFolder& f) { return f.root() / kBootstrapScriptName; },
       "Bootstrap path refused"},
      {"active.json", [](const BootstrapFolder& f) { return f.root() / "active.json"; },
       "Bootstrap metadata refused"},
      {"transaction.json",
       [](const BootstrapFolder& f) {
         write_file(f.root() / "transaction.json", transaction_record(f.owner()));
         return f.root() / "transaction.json";
       },
       "Bootstrap metadata refused"},
      {"the bundle folder", [](const BootstrapFolder& f) { return f.root() / f.active(); },
       "Bootstrap helper path refused"},
      {"the helper", [](const BootstrapFolder& f) { return f.root() / f.active() / "helper.exe"; },
       "Bootstrap helper path refused"},
  };
  for (const Case& c : cases) {
    for (const char* how : {"group-writable", "world-writable", "another owner"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + how);
      // Each pairing of entry and change gets a fresh folder, so earlier changes do not pile up.
      const BootstrapFolder folder;
      const fs::path entry = c.entry(folder);
      const std::string what(how);
      if (what == "another owner") {
        // lchown changes the entry itself, not any link target. Changing an owner needs the
        // privilege to do so, and the ASSERT stops the case if the call fails.
        ASSERT_EQ(::lchown(entry.c_str(), 65534, 65534), 0);
      } else {
        // perm_options::add keeps the owner's bits and adds just the one write bit.
        fs::permissions(entry, what == "group-writable" ? fs::perms::group_write
                                                        : fs::perms::others_write,
                        fs::perm_options::add);
      }
      expect_refused(folder.run(), c.text);
    }
  }
}

}  // namespace
}  // namespace tarnwhistle::update_core
