#pragma once
// A companion command run in-process on string streams: its exit status and what it wrote.
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"

namespace vortan::testing {

struct Outcome {
  int status;
  std::string out, err;
};

inline Outcome RunInProcess(const cli::CommandSpec& command,
                            const std::vector<std::string>& args, const std::string& input = {}) {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = cli::RunCommand(command, args, in, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace vortan::testing
