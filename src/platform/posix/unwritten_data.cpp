// The system's unwritten data, from the kernel's memory figures.
#include "platform/unwritten_data.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/syscall.h"

namespace tarnwhistle::platform {
namespace {

constexpr std::size_t kReadBlock = 4096;

// The figure of the line "<name>: <kB> kB" in `text`, in bytes; nothing when it is missing.
std::optional<std::uint64_t> kilobyte_figure(std::string_view text, std::string_view name) {
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.starts_with(name) || line.size() == name.size() || line[name.size()] != ':') {
      continue;
    }
    line.remove_prefix(name.size() + 1);
    line.remove_prefix(std::min(line.find_first_not_of(' '), line.size()));
    std::uint64_t kilobytes = 0;
    const auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), kilobytes);
    if (error != std::errc{} || kilobytes > std::numeric_limits<std::uint64_t>::max() / 1024) {
      return std::nullopt;
    }
    return kilobytes * 1024;
  }
  return std::nullopt;
}

}  // namespace

Result<std::uint64_t> unwritten_data_bytes() {
  const File meminfo(
      posix::retry_eintr([] { return ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC); }));
  if (!meminfo.valid()) {
    return posix::fail_errno(errno);
  }
  std::string text;
  std::array<char, kReadBlock> block{};
  while (true) {
    TW_ASSIGN_OR_RETURN(const std::size_t count, meminfo.read(block));
    if (count == 0) {
      break;
    }
    text.append(block.data(), count);
  }
  const std::optional<std::uint64_t> dirty = kilobyte_figure(text, "Dirty");
  const std::optional<std::uint64_t> writeback = kilobyte_figure(text, "Writeback");
  if (!dirty || !writeback) {
    return fail("/proc/meminfo lacks the Dirty and Writeback figures");
  }
  return *dirty + *writeback;
}

}  // namespace tarnwhistle::platform
