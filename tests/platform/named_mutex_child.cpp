// A second process for the named mutex tests. It opens the mutex named by its first argument,
// takes it without waiting and writes the outcome ("owned", "abandoned", "busy" or "error: ...")
// to descriptor 3, which it then closes. It then reads descriptor 4 until the test closes the
// other end, and ends: with "release" as its second argument it unlocks first, with "keep" it
// ends while still owning the mutex.
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/named_mutex.h"

namespace {

void report(std::string_view text) {
  std::string line(text);
  line += '\n';
  (void)::write(3, line.data(), line.size());
  ::close(3);
}

}  // namespace

int main(int argc, char** argv) {
  using tarnwhistle::platform::MutexWait;
  using tarnwhistle::platform::NamedMutex;
  if (argc != 3) {
    return 2;
  }
  auto mutex = NamedMutex::open(argv[1]);
  if (!mutex) {
    report("error: " + mutex.error());
    return 1;
  }
  const auto wait = mutex->try_lock();
  if (!wait) {
    report("error: " + wait.error());
    return 1;
  }
  report(*wait == MutexWait::kOwned       ? "owned"
         : *wait == MutexWait::kAbandoned ? "abandoned"
                                          : "busy");
  char byte = 0;
  while (::read(4, &byte, 1) > 0) {
  }
  if (std::string_view(argv[2]) == "release") {
    mutex->unlock();
    return 0;
  }
  // Ends as an owner that never released: what a crash leaves.
  ::_exit(0);
}
