// Quoting and length rules of the client command line.
#include "launch/command_line.h"

#include "common/utf8.h"
#include "release/check.h"

namespace tarnwhistle::launch {

Result<std::u16string> to_wide_arg(std::string_view text) {
  TW_TRY(
      release::ensure(text.find('\0') == std::string_view::npos, "Process argument NUL refused"));
  TW_TRY(release::ensure(is_valid_utf8(text), "Process argument UTF-8 refused"));
  std::u16string wide;
  wide.reserve(text.size() + 1);
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Well-formed input is guaranteed above, so the lead byte alone gives the length.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    char32_t code = length == 1   ? lead
                    : length == 2 ? (lead & 0x1f)
                    : length == 3 ? (lead & 0x0f)
                                  : (lead & 0x07);
    for (std::size_t k = 1; k < length; ++k) {
      code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      wide.push_back(static_cast<char16_t>(0xd800 + (code >> 10)));
      wide.push_back(static_cast<char16_t>(0xdc00 + (code & 0x3ff)));
    } else {
      wide.push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  wide.push_back(u'\0');
  return wide;
}

std::u16string quote_arg(std::u16string_view text) {
  std::u16string quoted;
  quoted.reserve(text.size() + 2);
  quoted.push_back(u'"');
  std::size_t backslashes = 0;
  for (const char16_t unit : text) {
    if (unit == u'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quote: there the splitter halves them, so they are
    // doubled and one more escapes the quote itself.
    const std::size_t copies = unit == u'"' ? 2 * backslashes + 1 : backslashes;
    quoted.append(copies, u'\\');
    quoted.push_back(unit);
    backslashes = 0;
  }
  // The closing quote follows a trailing run, which would otherwise escape it.
  quoted.append(2 * backslashes, u'\\');
  quoted.push_back(u'"');
  return quoted;
}

std::vector<std::string> client_arguments(std::string_view executable, std::string_view ack_path,
                                          std::string_view challenge) {
  std::vector<std::string> arguments;
  arguments.emplace_back(executable);
  arguments.emplace_back("--");
  arguments.push_back(std::string("--launcher-session=").append(ack_path));
  arguments.push_back(std::string("--launcher-challenge=").append(challenge));
  return arguments;
}

Result<std::u16string> client_command_line(const std::vector<std::string>& arguments) {
  std::u16string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) {
      line.push_back(u' ');
    }
    TW_ASSIGN_OR_RETURN(std::u16string wide, to_wide_arg(argument));
    wide.pop_back();  // the terminating NUL
    line += quote_arg(wide);
  }
  TW_TRY(release::ensure(line.size() < kCommandLineLimit, "Client arguments too long"));
  line.push_back(u'\0');
  return line;
}

}  // namespace tarnwhistle::launch
