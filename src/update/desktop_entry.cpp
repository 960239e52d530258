// The bootstrap entry's Desktop Entry text.
#include "update/desktop_entry.h"

#include <algorithm>

#include "common/utf8.h"

namespace tarnwhistle::update_core {

namespace {

// Text the format can carry in a value: UTF-8 without any control character.
bool fits_entry_value(std::string_view text) {
  const bool has_control = std::ranges::any_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
  return !has_control && is_valid_utf8(text);
}

// The string-type escape of a value: a backslash is written as two. Leading spaces need no
// escape here since every value written starts with '/' or a quote.
std::string escape_string_value(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out;
}

}  // namespace

std::string desktop_exec_argument(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      quoted += '\\';
    }
    quoted += c;
  }
  quoted += '"';
  std::string escaped;
  escaped.reserve(quoted.size());
  for (const char c : escape_string_value(quoted)) {
    escaped += c;
    if (c == '%') {
      escaped += '%';
    }
  }
  return escaped;
}

Result<std::string> desktop_entry(const std::filesystem::path& script,
                                  const std::filesystem::path& folder) {
  const std::string& script_text = script.native();
  const std::string& folder_text = folder.native();
  if (!fits_entry_value(script_text) || !fits_entry_value(folder_text)) {
    return fail(kShortcutCreationFailed);
  }
  std::string entry = "[Desktop Entry]\n";
  entry += "Type=Application\n";
  entry += "Name=Tarnwhistle Launcher\n";
  entry += "Exec=";
  entry += kScriptShell;
  entry += ' ';
  entry += desktop_exec_argument(script_text);
  entry += "\nPath=";
  entry += escape_string_value(folder_text);
  entry += "\nTerminal=false\n";
  return entry;
}

}  // namespace tarnwhistle::update_core
