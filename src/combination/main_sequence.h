#pragma once

namespace vortan {

/// The whole run, from the configuration to the closing banner. Every way out of a run
/// leaves by a thrown RunEnd.
[[noreturn]] void RunCombinationModule();

/// The closing banner; returns to the home directory.
void EndOfRun();
/// EndOfRun, then the orderly end of the program with exit code 0.
[[noreturn]] void EndProgram();

}  // namespace vortan
