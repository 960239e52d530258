// Feeds arbitrary bytes to the readers of the client-start records (a client's acknowledgement,
// the session file and the session archive) and checks that whatever they admit encodes and
// reads back to the same record, so the launcher never writes what it would refuse to read.
// The same bytes go through the argument conversion and quoting of the client command line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "launch/command_line.h"
#include "launch/session_types.h"

#include "fuzz_support.h"

using namespace tarnwhistle;
using fuzzing::require;
using fuzzing::round_trip;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  round_trip<launch::Ack>(bytes);
  round_trip<launch::Session>(bytes);
  round_trip<launch::Previous>(bytes);

  const Result<std::u16string> wide = launch::to_wide_arg(bytes);
  if (wide) {
    require(!wide->empty() && wide->back() == u'\0');
    const std::u16string_view text(wide->data(), wide->size() - 1);
    require(text.find(u'\0') == std::u16string_view::npos);
    const std::u16string quoted = launch::quote_arg(text);
    require(quoted.size() >= text.size() + 2 && quoted.front() == u'"' && quoted.back() == u'"');
  }
  return 0;
}
