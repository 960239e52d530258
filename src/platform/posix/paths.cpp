// Absolute and canonical paths on POSIX, where "/" is the only root and the only separator.
#include "platform/paths.h"

#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/syscall.h"

namespace tarnwhistle::platform {

using posix::fail_errno;

namespace {

Result<std::string> current_directory() {
  // getcwd(nullptr, 0) allocates a buffer of the right size (a glibc and BSD extension).
  std::unique_ptr<char, decltype(&::free)> buffer(::getcwd(nullptr, 0), &::free);
  if (!buffer) {
    return fail_errno(errno);
  }
  return std::string(buffer.get());
}

// Resolves "." and ".." and empty components of an absolute path by text alone.
std::string normalise_lexically(std::string_view absolute) {
  std::vector<std::string_view> kept;
  std::size_t start = 0;
  while (start <= absolute.size()) {
    std::size_t end = absolute.find('/', start);
    if (end == std::string_view::npos) {
      end = absolute.size();
    }
    const std::string_view component = absolute.substr(start, end - start);
    if (component == "..") {
      if (!kept.empty()) {
        kept.pop_back();
      }
    } else if (!component.empty() && component != ".") {
      kept.push_back(component);
    }
    start = end + 1;
  }
  std::string result;
  for (const std::string_view component : kept) {
    result += '/';
    result += component;
  }
  return result.empty() ? std::string("/") : result;
}

}  // namespace

Result<std::filesystem::path> absolute_path(const std::filesystem::path& path) {
  if (path.empty()) {
    return fail(kEmptyPathText);
  }
  TW_TRY(posix::check_no_nul(path));
  const std::string& text = path.native();
  std::string absolute;
  if (text.front() == '/') {
    absolute = normalise_lexically(text);
  } else {
    TW_ASSIGN_OR_RETURN(const std::string base, current_directory());
    absolute = normalise_lexically(base + "/" + text);
  }
  // A trailing separator stays, as Windows keeps it: it says the path names a folder, and the
  // file system refuses it where a file stands (ENOTDIR) rather than reading that file.
  if (text.back() == '/' && absolute != "/") {
    absolute += '/';
  }
  return std::filesystem::path(std::move(absolute));
}

Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) {
  TW_TRY(posix::check_no_nul(path));
  std::unique_ptr<char, decltype(&::free)> resolved(::realpath(path.c_str(), nullptr), &::free);
  if (!resolved) {
    return fail_errno(errno);
  }
  return std::filesystem::path(resolved.get());
}

}  // namespace tarnwhistle::platform
