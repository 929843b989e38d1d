#pragma once
// What vortan-factors writes from the combinations: the keys that batch mode reads for the
// whole dialog, the legend that `vortan-records envelope --legend` reads, and a grid of the
// factor rows for checking by eye.
#include <string>
#include <vector>

#include "companion/factor_generator.h"

namespace vortan::companion {

/// The bytes of the whole dialog, as typed: the key that leaves the opening screen, the two
/// counts, the counts' confirmation, the frame names, then for each combination its factors
/// and its confirmation. Typed answers end in CR LF; a confirmation is the single key "S"
/// (a line end after it would be taken as an Enter by the next question, and an Enter at a
/// frame name cancels the run).
std::string DialogKeys(const std::vector<std::string>& frameNames,
                       const std::vector<ActionCase>& cases,
                       const std::vector<Combination>& combinations);

/// The first line of a legend, a comment naming the frames and the combined file of its run:
/// "# frames PORT1 PORT2; combined file PORT1.CBN", with several runs
/// "# frames PORT1 PORT2; combined file PORT1-2.CBN; run 2 of 3".
std::string LegendHead(const std::vector<std::string>& frameNames, const std::string& runName,
                       int run, int runs);

/// "1 ELU 1.4*1.1 + 1.4*1.2(use) + 0.84*1.3(wind)": after the head, one line per combination
/// (ending in LF), numbered from 1; load cases named frame.case, variable ones with their kind
/// (and their action: "(use:SC)"), indirect ones "(indirect)", and under grouping separate the
/// direct permanent ones with their material ("(steel)"); load cases whose factor is zero are
/// left out of the formula.
std::string LegendText(const std::string& head, const std::vector<ActionCase>& cases,
                       const std::vector<Combination>& combinations, bool materials);

/// One combination's formula as the legend writes it: "1.4*1.1 + 1.4*1.2(use)".
std::string CombinationFormula(const std::vector<ActionCase>& cases,
                               const std::vector<Decimal>& factors, bool materials);

/// The factor rows as a grid: a header of load cases and their categories, then one line per
/// combination with its number, group and every factor.
std::string FactorGrid(const std::vector<std::string>& frameNames,
                       const std::vector<ActionCase>& cases,
                       const std::vector<Combination>& combinations);

/// "G", "G steel", "G indirect", "Q use action=SC", "Q wind group=W": a category as the rules
/// write it.
std::string CategoryText(const ActionCase& c);

}  // namespace vortan::companion
