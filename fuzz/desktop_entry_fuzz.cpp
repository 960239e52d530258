// The bootstrap desktop entry for any folder path: either refused, or an entry of exactly its six
// lines whose Exec value, read back by the format's own rules (string escapes, then %%, then
// double-quoted arguments with \" \` \$ \\), is exactly the shell and the script path, and whose
// Path value is exactly the folder. A path can never add a key, a line or an argument.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/utf8.h"
#include "fuzz_support.h"
#include "update/desktop_entry.h"

namespace {

using tarnwhistle::fuzzing::require;

// The string-type escapes: \s \n \t \r \\.
std::string unescape_string(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      out += value[i];
      continue;
    }
    require(i + 1 < value.size());
    const char c = value[++i];
    require(c == 's' || c == 'n' || c == 't' || c == 'r' || c == '\\');
    out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : '\\';
  }
  return out;
}

// Splits an unescaped Exec value into arguments; no field code may remain.
std::vector<std::string> exec_arguments(std::string_view value) {
  std::vector<std::string> args;
  std::string current;
  bool in_word = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char c = value[i];
    if (c == ' ') {
      if (in_word) args.push_back(current);
      current.clear();
      in_word = false;
    } else if (c == '"') {
      in_word = true;
      for (++i;; ++i) {
        require(i < value.size());
        if (value[i] == '"') break;
        if (value[i] == '\\') {
          require(i + 1 < value.size());
          const char next = value[++i];
          require(next == '"' || next == '`' || next == '$' || next == '\\');
          current += next;
        } else {
          require(value[i] != '`' && value[i] != '$');
          current += value[i];
        }
      }
    } else {
      require(c != '\\' && c != '%' && c != '\'');
      current += c;
      in_word = true;
    }
  }
  if (in_word) args.push_back(current);
  return args;
}

// The %% rule applies to the whole value: a lone % is a field code.
std::string unescape_percent(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '%') {
      require(i + 1 < value.size() && value[i + 1] == '%');
      ++i;
    }
    out += value[i];
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string folder = "/" + std::string(reinterpret_cast<const char*>(data), size);
  const std::string script = folder + "/Start-Tarnwhistle.sh";
  const auto entry = tarnwhistle::update_core::desktop_entry(script, folder);
  bool carriable = tarnwhistle::is_valid_utf8(folder);
  for (const char c : folder) {
    const auto byte = static_cast<unsigned char>(c);
    carriable = carriable && byte >= 0x20 && byte != 0x7F;
  }
  require(entry.has_value() == carriable);
  if (!entry) {
    return 0;
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at = entry->find('\n'); at != std::string::npos;
       start = at + 1, at = entry->find('\n', start)) {
    lines.push_back(entry->substr(start, at - start));
  }
  require(start == entry->size() && lines.size() == 6);
  require(lines[0] == "[Desktop Entry]" && lines[1] == "Type=Application" &&
          lines[2] == "Name=Tarnwhistle Launcher" && lines[5] == "Terminal=false");
  require(lines[3].starts_with("Exec=") && lines[4].starts_with("Path="));
  const std::string exec = unescape_percent(unescape_string(lines[3].substr(5)));
  require(exec_arguments(exec) == std::vector<std::string>{"/bin/sh", script});
  require(unescape_string(lines[4].substr(5)) == folder);
  return 0;
}
