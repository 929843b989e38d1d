#pragma once
// How a run ends in order: the closing banner, then the program's end. The phases that end
// the run (a cancel in the frame data reader, the end of the report) call these.

namespace vortan {

/// The closing banner; returns to the home directory.
void EndOfRun();
/// EndOfRun, then the orderly end of the program with exit code 0.
[[noreturn]] void EndProgram();
/// The user cancelled at the name of frame k: EndOfRun, then the orderly end with exit code
/// 0, with a line on standard error that tells the cancel from a run.
[[noreturn]] void CancelProgram(int k);

}  // namespace vortan
