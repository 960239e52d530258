// A stand-in for a directly started launcher, for the registration tests: a program whose file
// name ends in ".exe" like every launcher target.
//
//   registrar <bootstrap> register [hold]   registers itself (its executable as the system
//                                           reports it) and prints "ok" or the refusal; with
//                                           "hold" it then stays until its standard input closes
//   registrar <bootstrap> hold              prints "held" and stays until its standard input
//                                           closes
// Exit status 0 after "ok" or a plain hold, 1 after a refusal.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/launcher_fixture.h"
#include "support/signing_kit.h"
#include "update/session.h"

namespace {

void hold_until_stdin_closes() {
  char byte = 0;
  while (::read(0, &byte, 1) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tarnwhistle;
  if (argc < 3) {
    return 2;
  }
  const std::string mode = argv[2];
  if (mode == "hold") {
    std::printf("held\n");
    std::fflush(stdout);
    hold_until_stdin_closes();
    return 0;
  }
  const testing::SigningKey key = testing::SigningKey::generate();
  const update::Context context = testing::test_context(testing::test_launcher_config(key),
                                                        argv[1], std::filesystem::path(argv[1]) / "game");
  const Status registered =
      update_core::register_launcher_start(context, std::filesystem::read_symlink("/proc/self/exe"));
  std::printf("%s\n", registered ? "ok" : registered.error().c_str());
  std::fflush(stdout);
  if (registered && argc > 3 && std::string(argv[3]) == "hold") {
    hold_until_stdin_closes();
  }
  return registered ? 0 : 1;
}
