// Entry inspection with lstat and folder listings with readdir, neither following a link.
#include "platform/entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <expected>
#include <memory>

#include "platform/posix/syscall.h"

namespace tarnwhistle::platform {

using posix::fail_errno;
using posix::retry_eintr;

Result<std::optional<EntryKind>> inspect_entry(const std::filesystem::path& path) {
  TW_TRY(posix::check_no_nul(path));
  struct stat info {};
  if (retry_eintr([&] { return ::lstat(path.c_str(), &info); }) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      return std::nullopt;
    }
    return fail_errno(errno);
  }
  return posix::kind_of_mode(info.st_mode);
}

namespace {

struct CloseDirectory {
  void operator()(DIR* directory) const { ::closedir(directory); }
};
using DirectoryStream = std::unique_ptr<DIR, CloseDirectory>;

Result<EntryKind> kind_of_entry(DIR* directory, const struct dirent& entry) {
  switch (entry.d_type) {
    case DT_REG:
      return EntryKind::kRegular;
    case DT_DIR:
      return EntryKind::kDirectory;
    case DT_LNK:
      return EntryKind::kSymlink;
    case DT_UNKNOWN:
      break;
    default:
      return EntryKind::kOther;
  }
  // Some file systems leave d_type unknown; ask the entry itself, still without following it.
  struct stat info {};
  if (retry_eintr([&] {
        return ::fstatat(::dirfd(directory), entry.d_name, &info, AT_SYMLINK_NOFOLLOW);
      }) != 0) {
    return fail_errno(errno);
  }
  return posix::kind_of_mode(info.st_mode);
}

// A listing stream over `descriptor`, which it owns from here on, or the errno of the open that
// gave `descriptor` when it is invalid.
Result<DirectoryStream> stream_of(int descriptor) {
  if (descriptor < 0) {
    return fail_errno(errno);
  }
  DirectoryStream directory(::fdopendir(descriptor));
  if (!directory) {
    const int error = errno;
    ::close(descriptor);
    return fail_errno(error);
  }
  return directory;
}

// The folder at `path` as a listing stream, opened without following links.
Result<DirectoryStream> open_directory_stream(const std::filesystem::path& path) {
  TW_TRY(posix::check_no_nul(path));
  return stream_of(
      posix::open_without_links(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
}

// The next entry other than "." and "..": the entry, nothing at the end of the listing, or the
// errno of a failed read.
std::expected<const struct dirent*, int> next_entry(DIR* directory) {
  for (;;) {
    // readdir reports its errors only through errno, so errno is cleared before each call.
    errno = 0;
    const struct dirent* entry = ::readdir(directory);
    if (entry == nullptr) {
      if (errno != 0) {
        return std::unexpected(errno);
      }
      return nullptr;
    }
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") {
      return entry;
    }
  }
}

// Every entry of the stream, sorted by name.
Result<std::vector<DirectoryEntry>> entries_of(const DirectoryStream& directory) {
  std::vector<DirectoryEntry> entries;
  for (;;) {
    const auto entry = next_entry(directory.get());
    if (!entry) {
      return fail_errno(entry.error());
    }
    if (*entry == nullptr) {
      break;
    }
    TW_ASSIGN_OR_RETURN(const EntryKind kind, kind_of_entry(directory.get(), **entry));
    entries.push_back(DirectoryEntry{std::string((*entry)->d_name), kind});
  }
  std::ranges::sort(entries, {}, &DirectoryEntry::name);
  return entries;
}

}  // namespace

Result<std::vector<DirectoryEntry>> list_directory(const std::filesystem::path& path) {
  TW_ASSIGN_OR_RETURN(const DirectoryStream directory, open_directory_stream(path));
  return entries_of(directory);
}

Result<std::vector<DirectoryEntry>> list_directory(const File& folder) {
  // A descriptor of its own: a stream reads from its descriptor's position and closes it.
  TW_ASSIGN_OR_RETURN(const DirectoryStream directory,
                      stream_of(retry_eintr([&] {
                        return ::openat(folder.native_handle(), ".",
                                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                      })));
  return entries_of(directory);
}

Result<bool> directory_has_entries(const std::filesystem::path& path) {
  TW_ASSIGN_OR_RETURN(const DirectoryStream directory, open_directory_stream(path));
  // An entry that cannot be read is still an entry.
  const auto entry = next_entry(directory.get());
  return !entry || *entry != nullptr;
}

}  // namespace tarnwhistle::platform
