// The POSIX file calls beneath the link-safe layer: error texts, lexical paths, share-mode
// emulation, moves, listings and descriptor hygiene.
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "platform/entries.h"
#include "platform/file_system.h"
#include "platform/open.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "support/open_descriptors.h"
#include "support/result_matchers.h"
#include "support/temp_dir.h"

namespace tarnwhistle::platform {
namespace {

namespace fs = std::filesystem;
using testing::FailedWith;
using testing::open_descriptor_count;
using testing::Succeeded;
using testing::TempDir;
using testing::write_file;

// The EWOULDBLOCK text as os_error_description formats it; the share-mode and move tests expect it
// whenever another handle holds the file. The call fails at once with this text instead of
// waiting.
constexpr std::string_view kBusy = "Resource temporarily unavailable (os error 11)";

TEST(OsErrorDescription, IsTheCLocaleMessageAndTheCode) {
  // Each text is the C-locale message followed by the raw code in parentheses. An unknown code
  // such as 99999 still gets a message and keeps its number.
  EXPECT_EQ(os_error_description(ENOENT), "No such file or directory (os error 2)");
  EXPECT_EQ(os_error_description(EWOULDBLOCK), "Resource temporarily unavailable (os error 11)");
  EXPECT_EQ(os_error_description(99999), "Unknown error 99999 (os error 99999)");
}

TEST(OsErrorDescription, IgnoresTheProcessLocale) {
  // Whatever locale the user runs in, the texts stay those of the C locale.
  if (::setlocale(LC_ALL, "fr_FR.UTF-8") == nullptr && ::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
    GTEST_SKIP() << "no other locale installed";
  }
  // Checked while the other locale is in force; the reset to "C" afterwards keeps later tests in
  // the same process under the default locale.
  EXPECT_EQ(os_error_description(EACCES), "Permission denied (os error 13)");
  ::setlocale(LC_ALL, "C");
}

TEST(AbsolutePath, ResolvesLexically) {
  // Relative inputs are joined onto the current directory, so their expected results are built
  // from it at run time.
  const std::string cwd = fs::current_path().string();
  struct Case {
    std::string in;
    std::string out;
  };
  // ".." removes the component before it, so "/a/b/../c" becomes "/a/c", and at the root it stays
  // at the root, so "/a/../../b" becomes "/b". A final "." goes without leaving a separator
  // ("/a/b/." becomes "/a/b"), while "..." and "..b" are plain names.
  const std::vector<Case> cases = {
      {"/", "/"},
      {"//", "/"},
      {"/a/b/c", "/a/b/c"},
      // A trailing separator stays: the path still asks for a folder.
      {"/a/./b/", "/a/b/"},
      {"/a/b/.", "/a/b"},
      {"x/y//", cwd + "/x/y/"},
      {"/a/b/../c", "/a/c"},
      {"/..", "/"},
      {"/a/../../b", "/b"},
      {"/a//b///c", "/a/b/c"},
      {"/a/...", "/a/..."},
      {"/a/..b", "/a/..b"},
      {".", cwd},
      {"x/y", cwd + "/x/y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    // None of these inputs is created first, so each expected result follows from the text of the
    // path alone.
    EXPECT_EQ(absolute_path(c.in).value(), fs::path(c.out));
  }
  // Both refusals carry fixed texts rather than OS errors. The NUL input is built with an explicit
  // length of 3 so that the NUL is not cut off.
  EXPECT_THAT(absolute_path(""), FailedWith("cannot make an empty path absolute"));
  EXPECT_THAT(absolute_path(fs::path(std::string("/a\0", 3))),
              FailedWith("path contains a NUL character"));
}

TEST(CanonicalPath, ResolvesLinks) {
  TempDir dir;
  write_file(dir / "real/file", "x");
  fs::create_symlink(dir / "real", dir / "link");
  // The link in the middle is resolved, so the result names the file under "real". A missing entry
  // fails with the ENOENT text.
  EXPECT_EQ(canonical_path(dir / "link/file").value(), dir / "real/file");
  EXPECT_THAT(canonical_path(dir / "missing"),
              FailedWith("No such file or directory (os error 2)"));
}

TEST(OpenFile, EveryModeIsCloseOnExecAndBlocking) {
  TempDir dir;
  write_file(dir / "existing", "x");
  // Only "existing" is present beforehand, so kCreateNew and kLock both have to create their file
  // to succeed.
  const std::vector<std::pair<fs::path, OpenMode>> opens = {
      {dir / "existing", OpenMode::kReadShared},
      {dir / "new", OpenMode::kCreateNew},
      {dir / "lock", OpenMode::kLock},
  };
  for (const auto& [path, mode] : opens) {
    SCOPED_TRACE(path.string());
    auto file = open_file(path, mode);
    ASSERT_THAT(file, Succeeded());
    // FD_CLOEXEC keeps the descriptor out of any program spawned later. O_NONBLOCK stays clear
    // even though share-mode conflicts fail at once instead of waiting.
    EXPECT_NE(::fcntl(file->native_handle(), F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(::fcntl(file->native_handle(), F_GETFL) & O_NONBLOCK, 0);
  }
}

TEST(OpenFile, RefusesALinkAtAnyComponent) {
  TempDir dir;
  write_file(dir / "real/file", "x");
  fs::create_symlink(dir / "real", dir / "folder_link");
  fs::create_symlink(dir / "real/file", dir / "file_link");
  constexpr std::string_view kLoop = "Too many levels of symbolic links (os error 40)";
  // A link as the last component is refused with ELOOP under both the reading and the locking
  // mode.
  EXPECT_THAT(open_file(dir / "file_link", OpenMode::kReadShared), FailedWith(std::string(kLoop)));
  EXPECT_THAT(open_file(dir / "file_link", OpenMode::kLock), FailedWith(std::string(kLoop)));
  // A link in the middle is refused by the open itself, without any inspection before it.
  EXPECT_THAT(open_file(dir / "folder_link/file", OpenMode::kReadShared),
              FailedWith(std::string(kLoop)));
  EXPECT_THAT(open_file(dir / "folder_link/new", OpenMode::kCreateNew),
              FailedWith(std::string(kLoop)));
  // The refused create through the linked folder left nothing in the folder the link points to.
  EXPECT_FALSE(fs::exists(dir / "real/new"));
}

TEST(OpenFile, SharingFollowsTheWindowsModes) {
  TempDir dir;
  write_file(dir / "file", "x");
  auto reader = open_file(dir / "file", OpenMode::kReadShared);
  ASSERT_THAT(reader, Succeeded());
  // Readers share the file, but a lock is refused while any reader is open. After the reader
  // closes, the lock succeeds and then shuts readers out in turn.
  EXPECT_THAT(open_file(dir / "file", OpenMode::kReadShared), Succeeded());
  EXPECT_THAT(open_file(dir / "file", OpenMode::kLock), FailedWith(std::string(kBusy)));
  reader->close();
  auto lock = open_file(dir / "file", OpenMode::kLock);
  ASSERT_THAT(lock, Succeeded());
  EXPECT_THAT(open_file(dir / "file", OpenMode::kReadShared), FailedWith(std::string(kBusy)));
  // A failed open leaves no descriptor behind.
  const std::size_t before = open_descriptor_count();
  EXPECT_THAT(open_file(dir / "file", OpenMode::kLock), FailedWith(std::string(kBusy)));
  EXPECT_EQ(open_descriptor_count(), before);
}

TEST(MoveNoReplace, TheMoveItselfRefusesAnExistingDestination) {
  // No existence check before it: the kernel's RENAME_NOREPLACE is what refuses.
  TempDir dir;
  write_file(dir / "source", "new");
  write_file(dir / "destination", "old");
  // A regular file at the destination is refused with EEXIST.
  EXPECT_THAT(move_no_replace(dir / "source", dir / "destination"),
              FailedWith("File exists (os error 17)"));
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  // A dangling link also counts as an existing destination: its name is taken even though its
  // target is missing, so nothing is created through it.
  EXPECT_THAT(move_no_replace(dir / "source", dir / "dangling"),
              FailedWith("File exists (os error 17)"));
  // After both refusals, the source and the destination still hold their own bytes.
  EXPECT_EQ(testing::read_file(dir / "destination"), "old");
  EXPECT_EQ(testing::read_file(dir / "source"), "new");
  // A free destination name takes the source's content.
  ASSERT_THAT(move_no_replace(dir / "source", dir / "moved"), Succeeded());
  EXPECT_EQ(testing::read_file(dir / "moved"), "new");
}

TEST(SameFile, OnlyTwoNamesOfOneRegularFile) {
  TempDir dir;
  write_file(dir / "file", "bytes");
  fs::create_hard_link(dir / "file", dir / "second name");
  fs::create_directory(dir / "other folder");
  fs::create_hard_link(dir / "file", dir / "other folder/file");
  write_file(dir / "copy", "bytes");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "file", dir / "link");
  struct Case {
    const char* from;
    const char* to;
    bool same;
  };
  // Only two distinct names of one regular file count, as hard links in the same folder or in
  // another. The same name twice, an equal copy, a folder compared with itself, a symlink to the
  // file and a missing side all give false.
  const Case cases[] = {
      {"file", "second name", true},   {"file", "other folder/file", true},
      {"file", "file", false},         {"file", "copy", false},
      {"folder", "folder", false},     {"file", "link", false},
      {"file", "missing", false},      {"missing", "file", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " / " + c.to);
    const Result<bool> same = same_file(dir / c.from, dir / c.to);
    // A missing side yields a successful false rather than an error.
    ASSERT_THAT(same, Succeeded());
    EXPECT_EQ(*same, c.same);
  }
}

TEST(MoveReplace, AnyHolderOfTheDestinationStopsIt) {
  TempDir dir;
  write_file(dir / "source", "new");
  write_file(dir / "destination", "old");
  // The holder is declared inside the loop, so the reader is closed before the lock is taken on
  // the next round.
  for (const OpenMode mode : {OpenMode::kReadShared, OpenMode::kLock}) {
    auto holder = open_file(dir / "destination", mode);
    ASSERT_THAT(holder, Succeeded());
    // Either kind of holder makes the replacing move fail with kBusy and leaves "old" in place.
    EXPECT_THAT(move_replace(dir / "source", dir / "destination"), FailedWith(std::string(kBusy)));
    EXPECT_EQ(testing::read_file(dir / "destination"), "old");
  }
  const std::size_t before = open_descriptor_count();
  // With no holder left, the move succeeds, leaks no descriptor, and takes the source's name away.
  ASSERT_THAT(move_replace(dir / "source", dir / "destination"), Succeeded());
  EXPECT_EQ(open_descriptor_count(), before);
  EXPECT_EQ(testing::read_file(dir / "destination"), "new");
  EXPECT_FALSE(fs::exists(dir / "source"));
}

// The cause of a replacing move's failure: another handle's hold, which the next try may get
// past, and nothing else.
TEST(TryMoveReplace, TellsAHeldDestinationFromEveryOtherFailure) {
  TempDir dir;
  write_file(dir / "destination", "old");
  fs::create_directory(dir / "folder");
  struct Case {
    std::string what;
    fs::path source;
    fs::path destination;
    std::optional<OpenMode> holder;
    ReplaceFailure cause;
    std::string text;
  };
  // Only a reader or a lock on the destination yields kDestinationHeld. A missing source, a folder
  // in the way and a missing parent folder all yield kFailed with the OS text.
  const Case cases[] = {
      {"a reader", dir / "source", dir / "destination", OpenMode::kReadShared,
       ReplaceFailure::kDestinationHeld, std::string(kBusy)},
      {"a lock", dir / "source", dir / "destination", OpenMode::kLock,
       ReplaceFailure::kDestinationHeld, std::string(kBusy)},
      {"no source", dir / "missing", dir / "destination", std::nullopt, ReplaceFailure::kFailed,
       "No such file or directory (os error 2)"},
      {"a folder in the way", dir / "source", dir / "folder", std::nullopt,
       ReplaceFailure::kFailed, "Is a directory (os error 21)"},
      {"a missing folder", dir / "source", dir / "nowhere/destination", std::nullopt,
       ReplaceFailure::kFailed, "No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The source is written again on every round, so each case starts with it present.
    write_file(dir / "source", "new");
    // Declaring the holder inside the loop closes it at the end of each round, before the next
    // case opens its own.
    std::optional<Result<File>> held;
    if (c.holder) {
      held = open_file(c.destination, *c.holder);
      ASSERT_THAT(*held, Succeeded());
    }
    const ReplaceStatus moved = try_move_replace(c.source, c.destination);
    ASSERT_FALSE(moved.has_value());
    EXPECT_EQ(moved.error().cause, c.cause);
    EXPECT_EQ(moved.error().text, c.text);
    // The destination keeps "old" after every kind of failure.
    EXPECT_EQ(testing::read_file(dir / "destination"), "old");
  }
  // Nothing holds the destination once the loop ends, so this try succeeds.
  ASSERT_TRUE(try_move_replace(dir / "source", dir / "destination").has_value());
  EXPECT_EQ(testing::read_file(dir / "destination"), "new");
}

TEST(CreateDirectories, MakesTheMissingChainAndAcceptsAnExistingFolder) {
  TempDir dir;
  ASSERT_THAT(platform::create_directories(dir / "a/b/c"), Succeeded());
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  // Repeating the call on a chain that now exists is still a success, and so is naming the
  // temporary folder itself.
  EXPECT_THAT(platform::create_directories(dir / "a/b/c"), Succeeded());
  EXPECT_THAT(platform::create_directories(dir.path()), Succeeded());
  write_file(dir / "file", "x");
  // A regular file at the name is refused with EEXIST.
  EXPECT_THAT(platform::create_directories(dir / "file"), FailedWith("File exists (os error 17)"));
  fs::create_symlink(dir / "a", dir / "link");
  // A symlink to a folder is also refused with EEXIST; it is not accepted as an existing folder.
  EXPECT_THAT(platform::create_directories(dir / "link"), FailedWith("File exists (os error 17)"));
}

// Any user who can open an entry can flock it, so the launcher's own folders are made for the
// user alone, whole chain included (as XDG asks of the folders it makes), and one of the user's
// that an earlier build made 0755 is narrowed.
TEST(CreateDirectories, APrivateFolderIsTheUsersAloneAndAnExistingOneIsNarrowed) {
  TempDir dir;
  // Each folder newly made in the chain, "a" as well as "a/b", ends up 0700.
  ASSERT_THAT(platform::create_directories(dir / "a/b", FolderAccess::kPrivate), Succeeded());
  EXPECT_EQ(fs::status(dir / "a").permissions(), fs::perms(0700));
  EXPECT_EQ(fs::status(dir / "a/b").permissions(), fs::perms(0700));
  fs::create_directory(dir / "earlier");
  fs::permissions(dir / "earlier", fs::perms(01755));
  // An existing folder at 01755 is narrowed to 01700: the group and other bits go, and the sticky
  // bit stays.
  ASSERT_THAT(platform::create_directories(dir / "earlier", FolderAccess::kPrivate), Succeeded());
  EXPECT_EQ(fs::status(dir / "earlier").permissions(), fs::perms(01700));
  fs::create_directory(dir / "shared");
  fs::permissions(dir / "shared", fs::perms(0755));
  // With the default access, an existing 0755 folder is left exactly as it is.
  ASSERT_THAT(platform::create_directories(dir / "shared"), Succeeded());
  EXPECT_EQ(fs::status(dir / "shared").permissions(), fs::perms(0755));
}

TEST(KeepFolderPrivate, JudgesTheFolderItselfAndLeavesAnotherUsersAsItIs) {
  TempDir dir;
  fs::create_directory(dir / "mine");
  fs::permissions(dir / "mine", fs::perms(0755));
  // kLeave keeps the user's own 0755 folder as it is, while kNarrow brings it down to 0700.
  EXPECT_THAT(keep_folder_private(dir / "mine", OpenFolder::kLeave), Succeeded());
  EXPECT_EQ(fs::status(dir / "mine").permissions(), fs::perms(0755));
  EXPECT_THAT(keep_folder_private(dir / "mine", OpenFolder::kNarrow), Succeeded());
  EXPECT_EQ(fs::status(dir / "mine").permissions(), fs::perms(0700));

  // A folder the user made under umask 002 or 000 is narrowed like any other; only a caller whose
  // own rule refuses such a folder has it left as it is.
  struct Case {
    OpenFolder open;
    unsigned before;
    unsigned after;
  };
  // kNarrow removes every group and other bit and keeps the sticky bit. kNarrowUnlessWritable
  // narrows 0755 but leaves a group-writable 0775 or an other-writable 0757 untouched. kLeave
  // keeps even 0777.
  const Case cases[] = {
      {OpenFolder::kNarrow, 0775, 0700},
      {OpenFolder::kNarrow, 0777, 0700},
      {OpenFolder::kNarrow, 01777, 01700},
      {OpenFolder::kNarrowUnlessWritable, 0755, 0700},
      {OpenFolder::kNarrowUnlessWritable, 0775, 0775},
      {OpenFolder::kNarrowUnlessWritable, 0757, 0757},
      {OpenFolder::kLeave, 0777, 0777},
  };
  for (const Case& c : cases) {
    // The name uses the decimal value of the mode, so 0777 becomes "open-511". Two cases share
    // that name, which works only because the folder is removed at the end of each round.
    const fs::path folder = dir / ("open-" + std::to_string(c.before));
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms(c.before));
    EXPECT_THAT(keep_folder_private(folder, c.open), Succeeded());
    // On a failure, the starting mode is printed in octal.
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms(c.after)) << std::oct << c.before;
    fs::remove(folder);
  }
  fs::create_directory(dir / "writable");
  fs::permissions(dir / "writable", fs::perms(0775));
  // kPrivateUnlessWritable leaves the group-writable folder at 0775, and a later kPrivate call
  // narrows that same folder to 0700.
  ASSERT_THAT(create_directories(dir / "writable", FolderAccess::kPrivateUnlessWritable),
              Succeeded());
  EXPECT_EQ(fs::status(dir / "writable").permissions(), fs::perms(0775));
  ASSERT_THAT(create_directories(dir / "writable", FolderAccess::kPrivate), Succeeded());
  EXPECT_EQ(fs::status(dir / "writable").permissions(), fs::perms(0700));

  fs::create_directory_symlink(dir / "mine", dir / "link");
  fs::create_directory(dir / "mine/inner");
  fs::create_directory_symlink(dir / "mine", dir / "linked");
  write_file(dir / "file", "x");
  for (const OpenFolder open :
       {OpenFolder::kLeave, OpenFolder::kNarrow, OpenFolder::kNarrowUnlessWritable}) {
    // Whatever the mode, a link as the folder itself or as a component before it fails with ELOOP.
    // A regular file fails with ENOTDIR and a missing entry with ENOENT.
    EXPECT_THAT(keep_folder_private(dir / "link", open),
                FailedWith("Too many levels of symbolic links (os error 40)"));
    EXPECT_THAT(keep_folder_private(dir / "linked/inner", open),
                FailedWith("Too many levels of symbolic links (os error 40)"));
    EXPECT_THAT(keep_folder_private(dir / "file", open),
                FailedWith("Not a directory (os error 20)"));
    EXPECT_THAT(keep_folder_private(dir / "missing", open),
                FailedWith("No such file or directory (os error 2)"));
  }

  if (::geteuid() != 0) {
    return;  // only root can give a folder away
  }
  fs::create_directory(dir / "theirs");
  fs::permissions(dir / "theirs", fs::perms(0777));
  // Hands the folder to another owner, which only root can do.
  ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
  for (const OpenFolder open :
       {OpenFolder::kLeave, OpenFolder::kNarrow, OpenFolder::kNarrowUnlessWritable}) {
    // A folder owned by someone else is refused under every mode, kLeave included.
    EXPECT_THAT(keep_folder_private(dir / "theirs", open), FailedWith(std::string(kNotPrivateText)));
  }
  // Not even a folder shared as it is: another user's folder where the launcher keeps its files
  // may hold anything of theirs.
  for (const FolderAccess access : {FolderAccess::kShared, FolderAccess::kPrivate,
                                    FolderAccess::kPrivateUnlessWritable}) {
    EXPECT_THAT(create_directories(dir / "theirs", access),
                FailedWith(std::string(kNotPrivateText)));
  }
  // None of the refused calls changed that folder's mode.
  EXPECT_EQ(fs::status(dir / "theirs").permissions(), fs::perms(0777));
}

TEST(ListDirectory, DoesNotFollowALinkedFolderNorLeak) {
  TempDir dir;
  write_file(dir / "real/file", "x");
  fs::create_symlink(dir / "real", dir / "link");
  // The count covers every call below, failures included.
  const std::size_t before = open_descriptor_count();
  // ELOOP, or ENOTDIR where the kernel has no openat2: either way never the target's entries.
  EXPECT_FALSE(list_directory(dir / "link").has_value());
  // A trailing "." makes the path resolve through the link, and it is still refused, with ELOOP.
  EXPECT_THAT(list_directory(dir / "link/."),
              FailedWith("Too many levels of symbolic links (os error 40)"));
  EXPECT_THAT(list_directory(dir / "missing"),
              FailedWith("No such file or directory (os error 2)"));
  auto entries = list_directory(dir / "real");
  ASSERT_THAT(entries, Succeeded());
  // The listing holds no "." or ".." entries, and each entry carries its kind.
  EXPECT_EQ(*entries, (std::vector<DirectoryEntry>{{"file", EntryKind::kRegular}}));
  EXPECT_EQ(open_descriptor_count(), before);
}

TEST(DirectoryHasEntries, LooksAtTheFirstEntryWithoutFollowingLinks) {
  TempDir dir;
  fs::create_directory(dir / "empty");
  fs::create_directory(dir / "only_link");
  fs::create_symlink(dir / "missing", dir / "only_link/dangling");
  write_file(dir / "full/a", "x");
  fs::create_directory_symlink(dir / "full", dir / "linked");
  const std::size_t before = open_descriptor_count();

  EXPECT_EQ(directory_has_entries(dir / "empty"), false);
  // A dangling link still counts as an entry, so the first entry is not followed.
  EXPECT_EQ(directory_has_entries(dir / "only_link"), true);
  EXPECT_EQ(directory_has_entries(dir / "full"), true);
  // A link to a folder is an error rather than true.
  EXPECT_FALSE(directory_has_entries(dir / "linked").has_value());
  EXPECT_THAT(directory_has_entries(dir / "missing"),
              FailedWith("No such file or directory (os error 2)"));
  EXPECT_EQ(open_descriptor_count(), before);
}

TEST(InspectEntry, SeesTheEntryItself) {
  TempDir dir;
  write_file(dir / "file", "x");
  fs::create_symlink(dir / "file", dir / "link");
  EXPECT_EQ(inspect_entry(dir / "file").value(), EntryKind::kRegular);
  // The link is reported as kSymlink, not as the kind of its target.
  EXPECT_EQ(inspect_entry(dir / "link").value(), EntryKind::kSymlink);
  EXPECT_EQ(inspect_entry(dir.path()).value(), EntryKind::kDirectory);
  // A device such as /dev/null falls under kOther.
  EXPECT_EQ(inspect_entry("/dev/null").value(), EntryKind::kOther);
  EXPECT_EQ(inspect_entry(dir / "missing").value(), std::nullopt);
  // A missing entry, and a path that passes through a regular file, both give an empty kind rather
  // than an error.
  EXPECT_EQ(inspect_entry(dir / "file/below").value(), std::nullopt);
}

TEST(FreeSpace, IsBelowTheFileSystemsFreeBytes) {
  TempDir dir;
  const std::uint64_t bytes = free_space(dir.path()).value();
  EXPECT_GT(bytes, 0u);
  // The reported figure may be lower than the file system's free bytes, but never higher.
  EXPECT_LE(bytes, fs::space(dir.path()).free);
}

}  // namespace
}  // namespace tarnwhistle::platform
