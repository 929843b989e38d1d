#pragma once
// vortan-factors: the combinations of a design code, written as the answers vortan-comb's
// batch mode reads, with a legend and a grid of the factors for checking.
#include <string>
#include <vector>

#include "cli/command.h"

namespace vortan::factors {

const cli::CommandSpec& FactorsCommand();

/// The partial-factor table the command reads: share/vortan/partial-factors.txt beside the
/// installed binary's directory (../share/vortan), else share/vortan/ in the binary's own
/// directory, where the build puts a copy. Empty when neither exists.
std::string PartialFactorTablePath();
/// The places PartialFactorTablePath looks in, in order.
std::vector<std::string> PartialFactorTablePlaces();

}  // namespace vortan::factors
