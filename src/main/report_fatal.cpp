#include "main/report_fatal.h"

#include <cstdio>

#include <fmt/format.h>

#include "platform/message_box.h"

namespace tarnwhistle::main {

bool should_show_error_box(std::span<const std::string> process_args, std::string_view message) {
  for (const auto& arg : process_args) {
    // Only the separate form: a helper started as "--launcher-helper=check" does show the box.
    if (arg == "--launcher-helper" || arg.starts_with("--update-fixture-") ||
        arg.starts_with("--fixture-")) {
      return false;
    }
  }
  return message.find('\0') == std::string_view::npos;
}

void report_fatal(std::span<const std::string> process_args, std::string_view message) {
  const std::string line = fmt::format("Tarnwhistle Launcher refused: {}\n", message);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  if (should_show_error_box(process_args, message)) {
    platform::show_error_box("Tarnwhistle Launcher", message);
  }
}

}  // namespace tarnwhistle::main
