#pragma once

namespace vortan {

/// Asks the number of frames (1 or 2) and of combinations (1 to 50), until confirmed.
void CountsDialog();
/// Sets BaseName and asks every factor of every combination, each combination confirmed.
void FactorDialog();

}  // namespace vortan
