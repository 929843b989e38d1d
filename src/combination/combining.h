#pragma once

#include <string>

namespace vortan {

/// The name the combined result file is created by: the run's name and ".CBN", cut to 12
/// characters.
std::string CombinedFileName();
/// Opens the result files of the chosen frames (for reading) and creates the combined
/// result file.
void OpenResultFiles();
/// Writes one combined record per bar: for every combination the factored sums over frame
/// 1's load cases, then frame 2's, in truncating six-byte arithmetic.
void CombineResults();

}  // namespace vortan
