// Feeds a page's command calls to the path they take before the dispatcher: the command name as
// the web view hands it over (the JSON text of a string), the permission check, and for the two
// commands that take an argument, the reader of their `operation`.
//
// Input: one byte that picks the caller (bit 0: a page of our origin; bit 1: the window "main"),
// the name's JSON text up to the first newline, then the arguments' JSON text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "common/utf8.h"
#include "fuzz_support.h"
#include "main/operation_args.h"
#include "shell/command_name.h"

namespace {

using tarnwhistle::fuzzing::require;
namespace main = tarnwhistle::main;
namespace shell = tarnwhistle::shell;

// A named operation must read back from the page's own form of the argument.
template <class Operation, class Parse>
void check_operation(std::string_view args, Parse parse, std::string_view command) {
  const tarnwhistle::Result<Operation> operation = parse(args);
  if (!operation) {
    require(!operation.error().empty());
    require(!main::invalid_args(command, operation.error()).empty());
    return;
  }
  // Some spelling of the same operation, in the page's form, gives the same answer.
  bool found = false;
  for (const std::string_view name : {"install", "verify", "repair", "launch", "check", "apply"}) {
    const auto again = parse(fmt::format(R"({{"operation":"{}"}})", name));
    found = found || (again && *again == *operation);
  }
  require(found);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const shell::CommandAuthority authority = shell::build_command_authority();
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const shell::Caller caller{(data[0] & 2) != 0 ? "main" : "mainx", "main", (data[0] & 1) != 0};
  const std::size_t newline = input.find('\n');
  const std::string_view name_json = input.substr(0, newline);
  const std::string_view args =
      newline == std::string_view::npos ? std::string_view("{}") : input.substr(newline + 1);

  const shell::CommandName name = shell::read_command_name(name_json);
  require(!name.exact || tarnwhistle::is_valid_utf8(name.text));
  const tarnwhistle::Status admitted = shell::admit_command(authority, name, caller);
  if (!admitted) {
    // Refused with the text that names the command, always valid text on its own.
    require(admitted.error() == fmt::format("Command {} not allowed by ACL", name.text));
    require(tarnwhistle::is_valid_utf8(admitted.error()));
    return 0;
  }
  // Admitted: exactly one of the eight, from the window "main" on our origin.
  require(name.exact && caller.local_origin && caller.window == "main");
  require(std::ranges::find(shell::kPageCommands, std::string_view(name.text)) !=
          shell::kPageCommands.end());
  if (name.text == "start_game_operation") {
    check_operation<tarnwhistle::game::GameOperation>(args, main::parse_game_operation,
                                                      name.text);
  } else if (name.text == "start_launcher_update") {
    check_operation<main::UpdateOperation>(args, main::parse_update_operation, name.text);
  }
  return 0;
}
