#pragma once

namespace vortan {

/// Opens the result files of the chosen frames (for reading) and creates the combined
/// result file.
void OpenResultFiles();
/// Writes one combined record per bar: for every combination the factored sums over frame
/// 1's load cases, then frame 2's, in truncating six-byte arithmetic.
void CombineResults();

}  // namespace vortan
