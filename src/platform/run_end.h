#pragma once
// The end of a run, thrown up to main(): the orderly end, a cancel, the run-time error exit,
// a break or a signal all leave the module's flow through this one value.
#include <string>

namespace vortan {

struct RunEnd {
  /// KeysRefused: keys from a file gave an answer that cannot be taken (a word where a number
  /// is asked); the run ends before anything is written.
  enum class Kind { Normal, RunTimeError, Break, InputEnded, KeysRefused, OutOfMemory };
  Kind kind = Kind::Normal;
  int exitCode = 0;
  /// For a run-time error: the whole message without its line end,
  /// "Runtime error NNN at SSSS:OOOO.". For KeysRefused, and for a cancel (Normal), the line
  /// for standard error after "vortan-comb: ".
  std::string message;
};

}  // namespace vortan
