#pragma once
// The combinations of the design code, in one fixed order, so that two implementations number
// them alike:
//
// - Sets of present actions: every variable action outside a group and exactly one member of
//   each group. The sets run like an odometer over the groups in the order of their first
//   appearance (frame 1's cases in number order, then frame 2's), each group's members in
//   that order, the last group fastest. Within a set, present and leading actions are taken in
//   the same case order.
// - States in the order of the rules' states line. Within a state a factor row that equals an
//   earlier one is left out; rows of different states are never merged. A row of zeros only
//   (no permanent action and nothing else) is no combination and is left out too.
// - ultimate: per set and leading action, gamma_G x G + gamma_Q x lead + gamma_Q x psi0 x each
//   other present action; then gamma_G x G alone. With favourable actions, the uplift block:
//   per set and leading action gamma_G-fav x G + gamma_Q x lead alone; then gamma_G-fav x G.
// - 6.10ab (EN 1990): per set, 6.10a (gamma_G x G + gamma_Q x psi0 x every present action),
//   then per leading action 6.10b (xi x gamma_G x G + gamma_Q x lead + gamma_Q x psi0 x the
//   others); then gamma_G x G alone, and the same uplift block.
// - quasi-permanent: per set, G + psi2 x every present action. frequent: per set and leading
//   action, G + psi1 x lead + psi2 x others. rare: per set and leading action, G + lead +
//   psi1 x others (nbr8681) or psi0 x others (en1990). A service state that has no variable
//   action gives G alone.
// - gamma_Q of a temperature action is gamma Q-temperature.
#include <array>
#include <string>
#include <vector>

#include "companion/decimal.h"
#include "companion/factor_rules.h"
#include "companion/factor_table.h"

namespace vortan::companion {

inline constexpr int kMaxCombinations = 50;

/// A load case with its category, in the order the combinations take them.
struct ActionCase {
  int frame = 1;   // 1 or 2
  int number = 1;  // load case number within its frame
  bool permanent = true;
  ActionKind kind = ActionKind::Use;
  std::string group;
  int line = 0;  // rules line that gave its category
};

struct Combination {
  LimitState state{};
  std::vector<Decimal> factors;  // one per ActionCase, in their order
};

/// Lays the rules' cases out in combining order: frame 1's cases 1 to its count, then frame
/// 2's. Every load case the frame data file declares needs a category, and no rule may name a
/// case beyond the count.
bool LayOutCases(const FactorRules& rules, const std::array<int, kMaxFrames>& caseCounts,
                 std::vector<ActionCase>& cases, RulesError& error);

/// The code's table with the rules' `set` lines laid over it.
CodeFactors EffectiveFactors(const FactorRules& rules, const PartialFactorTable& table);

/// Every combination of the rules, in order. More than kMaxCombinations, or none at all, is an
/// error that says how many and why; so is a factor the combinations need that the code's
/// table does not give and no `set` line gives either.
bool GenerateCombinations(const FactorRules& rules, const CodeFactors& factors,
                          const std::vector<ActionCase>& cases,
                          std::vector<Combination>& combinations, RulesError& error);

}  // namespace vortan::companion
