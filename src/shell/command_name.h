// The name of a page's command call, read whole, and its admission.
//
// The web view hands the name over as the JSON text of a JavaScript string. That form keeps every
// character: a NUL does not end the name, and an unpaired UTF-16 surrogate, which no UTF-8 text
// can hold, is written as its \u escape instead of being dropped. So the permission check and the
// dispatcher see the name the page wrote, with its length, never a shorter name that happens to
// be one of the page's commands.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "shell/command_authority.h"

namespace tarnwhistle::shell {

struct CommandName {
  // When `exact`: the name as UTF-8, NULs included. Otherwise the name as JSON writes it, without
  // its quotes (unpaired surrogates as \uXXXX escapes), made valid UTF-8 for the refusal text.
  std::string text;
  bool exact = false;
};

// Reads the JSON text of one string value ("\"get_launcher_snapshot\""). The name is exact when
// the text is a whole JSON string that decodes to valid UTF-8; anything else is not.
[[nodiscard]] CommandName read_command_name(std::string_view json);

// Admits a call of `name` from `caller` through `authority`, or refuses it with "Command <name>
// not allowed by ACL". A name that is not exact names no command and is always refused.
[[nodiscard]] Status admit_command(const CommandAuthority& authority, const CommandName& name,
                                   const Caller& caller);

}  // namespace tarnwhistle::shell
