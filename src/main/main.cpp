// The executable: everything happens in main::run.
#include <string>
#include <vector>

#include "main/entry.h"

int main(int argc, char** argv) {
  std::vector<std::string> process_args(argv, argv + argc);
  return tarnwhistle::main::run(process_args);
}
