#pragma once
// The end of a run, thrown up to main(): the orderly end, a cancel, the run-time error exit,
// a break or a signal all leave the module's flow through this one value.
#include <string>

namespace vortan {

struct RunEnd {
  enum class Kind { Normal, RunTimeError, Break, InputEnded, OutOfMemory };
  Kind kind = Kind::Normal;
  int exitCode = 0;
  /// For a run-time error: the whole message without its line end,
  /// "Runtime error NNN at SSSS:OOOO.".
  std::string message;
};

}  // namespace vortan
