#pragma once
// One of the built commands run in batch, as the end-to-end tests drive them: from a working
// directory, its standard input the given bytes, its output and exit status captured.
#include <string>
#include <utility>
#include <vector>

#include "e2e/batch_run.h"

namespace e2e {

inline BatchResult RunTool(const std::string& program, std::vector<std::string> args,
                           const std::string& directory, const std::string& input = "",
                           int timeoutMs = BatchOptions{}.timeoutMs) {
  BatchOptions o;
  o.program = program;
  o.args = std::move(args);
  o.workingDirectory = directory;
  o.stdinBytes = input;
  o.timeoutMs = timeoutMs;
  return RunBatch(o);
}

}  // namespace e2e
