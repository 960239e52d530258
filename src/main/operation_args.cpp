#include "main/operation_args.h"

#include <array>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "records/json_scanner.h"

namespace tarnwhistle::main {
namespace {

using records::JsonScanner;

constexpr std::string_view kMember = "operation";

// The scanner's refusal as a reason: message and place in the arguments text.
std::unexpected<std::string> scanner_reason(std::string_view text,
                                            const records::JsonError& error) {
  return std::unexpected<std::string>(records::describe_json_error(text, error));
}

// How the value at the scanner's place is named in a type refusal ("integer `1`", "map",
// "sequence", "string \"x\""...). Reads from a copy; the caller's scanner does not move.
Result<std::string> found_value(std::string_view text, JsonScanner probe) {
  const records::JsonStatus list = probe.begin_list();
  if (list) {
    return std::string("sequence");
  }
  constexpr std::string_view kPrefix = "invalid type: ";
  constexpr std::string_view kSuffix = ", expected a sequence";
  const std::string& message = list.error().message;
  if (message.starts_with(kPrefix) && message.ends_with(kSuffix)) {
    return message.substr(kPrefix.size(), message.size() - kPrefix.size() - kSuffix.size());
  }
  return scanner_reason(text, list.error());
}

Result<std::string> type_refusal(std::string_view text, const JsonScanner& at,
                                 std::string_view expected) {
  TW_ASSIGN_OR_RETURN(const std::string found, found_value(text, at));
  return fail(fmt::format("invalid type: {}, expected {}", found, expected));
}

// The name given by one `operation` value: a string, or an object with exactly one member
// whose value is null. Moves `scanner` past the value.
Result<std::string> read_name(std::string_view text, JsonScanner& scanner,
                              std::string_view enum_name) {
  const std::string expected = fmt::format("enum {}", enum_name);
  {
    JsonScanner probe = scanner;
    std::string name;
    if (probe.read_string(name)) {
      scanner = std::move(probe);
      return name;
    }
  }
  TW_ASSIGN_OR_RETURN(const std::string found, found_value(text, scanner));
  if (found != "map") {
    return fail(fmt::format("invalid type: {}, expected {}", found, expected));
  }
  if (auto opened = scanner.begin_record(enum_name); !opened) {
    return scanner_reason(text, opened.error());
  }
  std::optional<std::string> name;
  std::size_t members = 0;
  for (bool first = true;; first = false) {
    auto key = scanner.next_key(first);
    if (!key) {
      return scanner_reason(text, key.error());
    }
    if (!*key) {
      break;
    }
    ++members;
    if (!name) {
      name = std::string(**key);
    }
    if (auto colon = scanner.expect_colon(); !colon) {
      return scanner_reason(text, colon.error());
    }
    if (members == 1) {
      auto null = scanner.read_null();
      if (!null) {
        return scanner_reason(text, null.error());
      }
      if (!*null) {
        return type_refusal(text, scanner, "unit");
      }
    } else if (auto skipped = scanner.skip_value(); !skipped) {
      return scanner_reason(text, skipped.error());
    }
  }
  scanner.end_object();
  if (members != 1) {
    return fail(fmt::format("invalid length {}, expected map with a single key", members));
  }
  return std::move(*name);
}

// The name in the member `operation` of the arguments object; other members are ignored.
Result<std::string> operation_name(std::string_view text, std::string_view enum_name) {
  JsonScanner scanner(text);
  {
    JsonScanner probe = scanner;
    TW_ASSIGN_OR_RETURN(const std::string found, found_value(text, probe));
    if (found != "map") {
      return fail(fmt::format("invalid type: {}, expected a map", found));
    }
  }
  if (auto opened = scanner.begin_record("arguments"); !opened) {
    return scanner_reason(text, opened.error());
  }
  std::optional<std::string> name;
  for (bool first = true;; first = false) {
    auto key = scanner.next_key(first);
    if (!key) {
      return scanner_reason(text, key.error());
    }
    if (!*key) {
      break;
    }
    const bool is_operation = **key == kMember;
    if (is_operation && name) {
      return scanner_reason(text, scanner.duplicate_field(kMember));
    }
    if (auto colon = scanner.expect_colon(); !colon) {
      return scanner_reason(text, colon.error());
    }
    if (is_operation) {
      TW_ASSIGN_OR_RETURN(name, read_name(text, scanner, enum_name));
    } else if (auto skipped = scanner.skip_value(); !skipped) {
      return scanner_reason(text, skipped.error());
    }
  }
  scanner.end_object();
  if (auto finished = scanner.finish(); !finished) {
    return scanner_reason(text, finished.error());
  }
  if (!name) {
    return fail(fmt::format("missing field `{}`", kMember));
  }
  return std::move(*name);
}

template <class Operation, std::size_t N>
Result<Operation> pick(std::string_view args_json, std::string_view enum_name,
                       const std::array<std::pair<std::string_view, Operation>, N>& names,
                       std::string_view expected) {
  TW_ASSIGN_OR_RETURN(const std::string name, operation_name(args_json, enum_name));
  for (const auto& [known, operation] : names) {
    if (name == known) {
      return operation;
    }
  }
  return fail(fmt::format("unknown variant `{}`, expected {}", name, expected));
}

}  // namespace

Result<game::GameOperation> parse_game_operation(std::string_view args_json) {
  static constexpr std::array<std::pair<std::string_view, game::GameOperation>, 4> kNames{{
      {"install", game::GameOperation::kInstall},
      {"verify", game::GameOperation::kVerify},
      {"repair", game::GameOperation::kRepair},
      {"launch", game::GameOperation::kLaunch},
  }};
  return pick(args_json, "GameOperation", kNames,
              "one of `install`, `verify`, `repair`, `launch`");
}

Result<UpdateOperation> parse_update_operation(std::string_view args_json) {
  static constexpr std::array<std::pair<std::string_view, UpdateOperation>, 2> kNames{{
      {"check", UpdateOperation::kCheck},
      {"apply", UpdateOperation::kApply},
  }};
  return pick(args_json, "UpdateOperation", kNames, "`check` or `apply`");
}

std::string invalid_args(std::string_view command, std::string_view reason) {
  return fmt::format(fmt::runtime(kInvalidArgsText), kMember, command, reason);
}

}  // namespace tarnwhistle::main
