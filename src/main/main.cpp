// The executable: everything happens in main::run_to_end, which ends the process itself.
#include <string>
#include <vector>

#include "main/entry.h"

int main(int argc, char** argv) {
  std::vector<std::string> process_args(argv, argv + argc);
  tarnwhistle::main::run_to_end(process_args);
}
