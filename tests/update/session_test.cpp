// The launcher session: the reader's rules, the liveness test against real processes (running,
// exited, a reused id, another image, a start intent), and the start-up registration run by a
// stand-in launcher program, in its order and under the update lock.
#include "update/session.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "records/encode_json.h"
#include "release/check.h"
#include "safe_fs/safe_fs.h"
#include "support/other_user_hold.h"
#include "support/result_matchers.h"
#include "support/run_process.h"
#include "update/bootstrap_script.h"
#include "update/desktop_entry.h"
#include "update/private_entry.h"
#include "update_files.h"

namespace tarnwhistle::update_core {
namespace {

namespace fs = std::filesystem;
using ::tarnwhistle::testing::FailedStartingWith;
using ::tarnwhistle::testing::FailedWith;
using ::tarnwhistle::testing::Succeeded;

const fs::path kRegistrar = TW_REGISTRAR;

void write_session(const testing::UpdateFiles& files, const update::Session& session) {
  testing::write_file(files.bootstrap() / "launcher-session.json",
                      *records::encode_json(session));
}

// A copy of the stand-in launcher that stays until the test lets it go.
class HeldLauncher {
 public:
  explicit HeldLauncher(const fs::path& executable, std::vector<std::string> args = {"-", "hold"}) {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    out_ = -1;
    int out[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[0], 0);
      ::dup2(out[1], 1);
      std::vector<char*> argv{const_cast<char*>(executable.c_str())};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(executable.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(fds[0]);
    ::close(out[1]);
    stdin_ = fds[1];
    out_ = out[0];
  }
  ~HeldLauncher() { release(); }

  // The first line the program printed (blocks until it printed one).
  std::string line() {
    std::string text;
    char c = 0;
    while (::read(out_, &c, 1) == 1 && c != '\n') text += c;
    return text;
  }
  void release() {
    if (stdin_ >= 0) {
      ::close(stdin_);
      stdin_ = -1;
      int status = 0;
      ::waitpid(pid_, &status, 0);
      ::close(out_);
    }
  }
  [[nodiscard]] std::uint32_t pid() const { return static_cast<std::uint32_t>(pid_); }
  [[nodiscard]] std::string start() const {
    const auto process = platform::open_process(pid());
    return *platform::process_start_time(**process);
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int out_ = -1;
};

update::Session registered(std::uint32_t pid, std::string start, const fs::path& target) {
  return update::Session{1, pid, std::move(start), target.string(), false, std::nullopt};
}

TEST(ReadSessionTest, AbsentValidAndRefusedRecords) {
  const testing::UpdateFiles files;
  EXPECT_THAT(read_session(files.context()), ::testing::Optional(std::nullopt));

  const update::Session good = registered(12, "00000000000000ab", files.target());
  update::Session intent{1, std::nullopt, std::nullopt, files.target().string(), true,
                         "0123456789abcdef0123456789abcdef"};
  for (const update::Session& session : {good, intent}) {
    write_session(files, session);
    EXPECT_THAT(read_session(files.context()), ::testing::Optional(::testing::Optional(session)));
  }

  struct Case {
    const char* name;
    std::function<std::string()> bytes;
    std::string text;
    bool prefix = false;
  };
  const auto json = [](update::Session s) { return *records::encode_json(s); };
  const std::vector<Case> cases = {
      {"empty", [] { return std::string(); }, "Launcher snapshot size refused"},
      {"over 4096 bytes", [&] { return json(good) + std::string(4097, ' '); },
       "Launcher snapshot size refused"},
      {"pid left out",
       [&] {
         std::string text = json(good);
         return text.replace(text.find("\"pid\":12,"), 9, "");
       },
       "Strict JSON refused: ", true},
      {"format 2",
       [&] {
         update::Session s = good;
         s.format = 2;
         return json(s);
       },
       "Launcher session format refused"},
      {"target without the exe extension",
       [&] {
         update::Session s = good;
         s.target = (files.target().parent_path() / "launcher").string();
         return json(s);
       },
       "Fixed launcher target refused"},
      {"settled without start",
       [&] {
         update::Session s = good;
         s.start.reset();
         return json(s);
       },
       "Launcher session identity missing"},
      {"an intent with a pid",
       [&] {
         update::Session s = intent;
         s.pid = 5;
         return json(s);
       },
       "Launcher intent identity refused"},
      {"a token of 31 characters",
       [&] {
         update::Session s = intent;
         s.token->pop_back();
         return json(s);
       },
       "Launcher token refused"},
      {"a token in upper case",
       [&] {
         update::Session s = intent;
         s.token = "0123456789ABCDEF0123456789ABCDEF";
         return json(s);
       },
       "Launcher token refused"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::write_file(files.bootstrap() / "launcher-session.json", c.bytes());
    if (c.prefix) {
      EXPECT_THAT(read_session(files.context()), FailedStartingWith(c.text));
    } else {
      EXPECT_THAT(read_session(files.context()), FailedWith(c.text));
    }
  }
}

// Copies the stand-in launcher into the scratch installation so the session's target is an
// ".exe" path that passes the launcher target rules.
fs::path install_registrar(const fs::path& where) {
  fs::create_directories(where.parent_path());
  fs::copy_file(kRegistrar, where, fs::copy_options::overwrite_existing);
  fs::permissions(where, static_cast<fs::perms>(0755));
  return where;
}

TEST(RegisteredLauncherActiveTest, JudgesTheRecordedProcessByIdAndStartTime) {
  const testing::UpdateFiles files;
  const fs::path exe = install_registrar(files.target());
  HeldLauncher live(exe);
  ASSERT_EQ(live.line(), "held");  // it runs its own image now
  const std::uint32_t pid = live.pid();
  const std::string start = live.start();

  EXPECT_THAT(registered_launcher_active(files.context(), 0), ::testing::Optional(false));

  write_session(files, registered(pid, start, exe));
  EXPECT_THAT(registered_launcher_active(files.context(), 0), ::testing::Optional(true));
  EXPECT_THAT(registered_launcher_active(files.context(), pid + 1), ::testing::Optional(true));
  EXPECT_THAT(registered_launcher_active(files.context(), pid), ::testing::Optional(false));

  // The id now names a process started at another time: the record is stale, not a refusal,
  // so a launcher still starts after a reboot has handed the id to someone else.
  std::string other_start = start;
  other_start.back() = other_start.back() == '0' ? '1' : '0';
  write_session(files, registered(pid, other_start, exe));
  EXPECT_THAT(registered_launcher_active(files.context(), 0), ::testing::Optional(false));

  // The same process running another image than the record names.
  const fs::path elsewhere = install_registrar(files.temp() / "other" / "Other.exe");
  write_session(files, registered(pid, start, elsewhere));
  EXPECT_THAT(registered_launcher_active(files.context(), 0),
              FailedWith("Client executable mismatch"));

  // A start intent read under the update lock is what a relaunch left when it died before it
  // recorded an identity: it started nothing, so it is no running launcher.
  write_session(files, update::Session{1, std::nullopt, std::nullopt, exe.string(), true,
                                       std::nullopt});
  EXPECT_THAT(registered_launcher_active(files.context(), 0), ::testing::Optional(false));

  live.release();
  write_session(files, registered(pid, start, exe));
  EXPECT_THAT(registered_launcher_active(files.context(), 0), ::testing::Optional(false));
}

class RegistrationTest : public ::testing::Test {
 protected:
  RegistrationTest() : exe_(install_registrar(files_.temp() / "Programs" / "Launcher.exe")) {
    // A bootstrap folder that does not exist yet: the registration creates it.
    fs::remove_all(files_.bootstrap());
  }

  [[nodiscard]] testing::ProcessOutcome run(const fs::path& exe) const {
    return testing::run_process(exe.string(), {files_.bootstrap().string(), "register"},
                                {{"PATH", "/usr/bin:/bin"}});
  }
  [[nodiscard]] bool nothing_written() const {
    for (const char* name : {"active.json", "Start-Tarnwhistle.sh"}) {
      if (fs::exists(files_.bootstrap() / name)) return false;
    }
    return !fs::exists(files_.bootstrap() / release::sha256_hex(testing::read_file(exe_)));
  }

  testing::UpdateFiles files_;
  fs::path exe_;
};

TEST_F(RegistrationTest, AFreshStartWritesBundlePointerSessionAndEntry) {
  HeldLauncher launcher(exe_, {files_.bootstrap().string(), "register", "hold"});
  ASSERT_EQ(launcher.line(), "ok");
  const std::string bundle = release::sha256_hex(testing::read_file(exe_));
  EXPECT_EQ(testing::read_file(files_.bootstrap() / bundle / "helper.exe"),
            testing::read_file(exe_));
  EXPECT_EQ(testing::read_file(files_.bootstrap() / "active.json"),
            "{\"format\":1,\"bundle\":\"" + bundle + "\",\"target\":\"" + exe_.string() + "\"}");
  EXPECT_THAT(read_session(files_.context()),
              ::testing::Optional(::testing::Optional(
                  registered(launcher.pid(), launcher.start(), exe_))));
  EXPECT_EQ(testing::read_file(files_.bootstrap() / kBootstrapScriptName), bootstrap_script());
  EXPECT_TRUE(fs::exists(files_.bootstrap() / kDesktopEntryName));
  // Nothing there is for other users, and a lock file others could open they could hold.
  EXPECT_EQ(fs::status(files_.bootstrap()).permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(files_.bootstrap() / "launcher-update.lock").permissions(),
            fs::perms(0600));

  // While it runs, a second start is refused; once it has exited, the next start takes over.
  const testing::ProcessOutcome second = run(exe_);
  EXPECT_EQ(second.out, std::string(kAnotherLauncherActive) + "\n");
  EXPECT_EQ(second.exit_code, 1);
  launcher.release();
  const testing::ProcessOutcome third = run(exe_);
  EXPECT_EQ(third.out, "ok\n");
}

TEST_F(RegistrationTest, RefusalsBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string text;
  };
  std::optional<platform::File> held_lock;
  std::optional<testing::OtherUserHold> other_user;
  const std::vector<Case> cases = {
      {"a pending transaction",
       [&] { testing::write_file(files_.bootstrap() / "transaction.json", "{}"); },
       std::string(kRecoveryRequiresEntryPoint)},
      {"the update lock held by a helper",
       [&] {
         fs::create_directories(files_.bootstrap());
         held_lock = *safe_fs::open_lock_file(files_.bootstrap() / "launcher-update.lock");
       },
       "Filesystem refused: Resource temporarily unavailable (os error 11)"},
      // As `flock -o -x -n launcher-update.lock sleep 600` run by that user would hold it.
      {"the update lock of another user, held by that user",
       [&] {
         const fs::path lock = files_.bootstrap() / "launcher-update.lock";
         fs::create_directories(files_.bootstrap());
         testing::let_others_through(files_.temp().path(), files_.bootstrap());
         testing::write_file(lock, "");
         ASSERT_EQ(::chown(lock.c_str(), testing::kNobody, testing::kNobody), 0);
         other_user.emplace(lock);
         ASSERT_EQ(other_user->take(), "held");
       },
       std::string(kBootstrapEntryShared)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string_view(c.name).find("another user") != std::string_view::npos &&
        ::geteuid() != 0) {
      continue;  // only root can give a file away
    }
    fs::remove_all(files_.bootstrap());
    held_lock.reset();
    other_user.reset();
    c.arrange();
    const fs::path session = files_.bootstrap() / "launcher-session.json";
    const std::optional<std::string> session_before =
        fs::exists(session) ? std::optional(testing::read_file(session)) : std::nullopt;
    const testing::ProcessOutcome outcome = run(exe_);
    EXPECT_EQ(outcome.out, c.text + "\n");
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_TRUE(nothing_written());
    EXPECT_EQ(fs::exists(session) ? std::optional(testing::read_file(session)) : std::nullopt,
              session_before);
  }
}

// What an earlier build left: a bootstrap folder of 0755 and a lock file of 0644. Both are
// narrowed to the user's alone, the lock file before it is held.
TEST_F(RegistrationTest, AnEarlierBuildsOpenFolderAndLockFileGoOnWorking) {
  fs::create_directories(files_.bootstrap());
  fs::permissions(files_.bootstrap(), fs::perms(0755));
  testing::write_file(files_.bootstrap() / "launcher-update.lock", "");
  fs::permissions(files_.bootstrap() / "launcher-update.lock", fs::perms(0644));
  EXPECT_EQ(run(exe_).out, "ok\n");
  EXPECT_EQ(fs::status(files_.bootstrap()).permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(files_.bootstrap() / "launcher-update.lock").permissions(),
            fs::perms(0600));
}

TEST_F(RegistrationTest, AStaleSessionIsOverwritten) {
  const std::vector<std::pair<const char*, update::Session>> stale = {
      // The test process itself holds the recorded id, started at another time than recorded.
      {"a reused id",
       registered(static_cast<std::uint32_t>(::getpid()), "0000000000000001", exe_)},
      // A relaunch that died between its intent and the identity: it started nothing.
      {"an unfinished start intent",
       update::Session{1, std::nullopt, std::nullopt, exe_.string(), true, std::nullopt}},
  };
  for (const auto& [name, session] : stale) {
    SCOPED_TRACE(name);
    fs::remove_all(files_.bootstrap());
    fs::create_directories(files_.bootstrap());
    write_session(files_, session);
    const testing::ProcessOutcome outcome = run(exe_);
    EXPECT_EQ(outcome.out, "ok\n") << outcome.err;
    const auto written = read_session(files_.context());
    ASSERT_THAT(written, ::testing::Optional(::testing::Optional(::testing::_)));
    EXPECT_FALSE((*written)->starting);
  }
}

TEST_F(RegistrationTest, AnotherCopyThanThePointersTargetIsRefusedAfterItsBundleIsInstalled) {
  ASSERT_EQ(run(exe_).out, "ok\n");
  const std::string pointer = testing::read_file(files_.bootstrap() / "active.json");
  const fs::path copy = install_registrar(files_.temp() / "Elsewhere" / "Launcher.exe");
  // A different build: one byte appended changes its bundle.
  {
    std::FILE* f = std::fopen(copy.c_str(), "ab");
    std::fputc(0, f);
    std::fclose(f);
  }
  const testing::ProcessOutcome outcome = run(copy);
  EXPECT_EQ(outcome.out, std::string(kRegisteredTargetMismatch) + "\n");
  EXPECT_TRUE(fs::exists(files_.bootstrap() / release::sha256_hex(testing::read_file(copy)) /
                         "helper.exe"));
  EXPECT_EQ(testing::read_file(files_.bootstrap() / "active.json"), pointer);
}

}  // namespace
}  // namespace tarnwhistle::update_core
