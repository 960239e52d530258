/*
 * Reads a command name from its JSON string text and refuses any name that is not exact before the
 * authority sees it. The fallback keeps a readable, valid UTF-8 form of the name only for the
 * refusal message.
 */
#include "shell/command_name.h"

#include "records/json_scanner.h"
#include "shell/asset_response.h"

namespace tarnwhistle::shell {

CommandName read_command_name(std::string_view json) {
  records::JsonScanner scanner(json);
  std::string name;
  if (scanner.read_string(name) && scanner.finish()) {
    return {std::move(name), true};
  }
  std::string_view shown = json;
  if (shown.size() >= 2 && shown.front() == '"' && shown.back() == '"') {
    shown = shown.substr(1, shown.size() - 2);
  }
  return {to_valid_utf8(shown), false};
}

Status admit_command(const CommandAuthority& authority, const CommandName& name,
                     const Caller& caller) {
  if (!name.exact) {
    return fail_wrapped(kNotAllowedText, name.text);
  }
  return authority.admit(name.text, caller);
}

}  // namespace tarnwhistle::shell
