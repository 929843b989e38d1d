#pragma once
// How a run ends in order: the closing banner, then the program's end. The phases that end
// the run (a cancel in the frame data reader, the end of the report) call these.

namespace vortan {

/// The closing banner; returns to the home directory.
void EndOfRun();
/// EndOfRun, then the orderly end of the program with exit code 0.
[[noreturn]] void EndProgram();

}  // namespace vortan
