// Runs a program as a child process and collects what it printed and how it ended, for tests
// that check an executable from the outside.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace tarnwhistle::testing {

struct ProcessOutcome {
  int exit_code = -1;  // -1 when the child ended by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

// Runs `program` with `args` (without the program path) and exactly the environment `env`, no
// standard input, and waits for it. Aborts the test binary when the child cannot be started.
ProcessOutcome run_process(const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::string>& env);

}  // namespace tarnwhistle::testing
