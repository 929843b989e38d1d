#pragma once
// The combinations of the design code, in one fixed order, so that two implementations number
// them alike.
//
// Actions: a variable action is a variable load case, or all the cases that share one
// `action=` (they act together: all present or all absent, all leading or all accompanying);
// a direct permanent action likewise; each indirect case is an action of its own. Actions are
// ordered by their first load case (frame 1's cases in number order, then frame 2's).
//
// Positions: one pass over the cases; a case opens a position when it is the first case of a
// group, of a free variable action (one outside any group) or an indirect case; in the
// ultimate states with favourable yes (and accompanying any) also the direct permanent
// actions: one position for all of them placed first (NBR 8681's grouped actions), or one per
// action where it first appears (grouping separate, and EN 1990). The choices of a position,
// in order: a group, each member action, then none; a free action, present, then absent; an
// indirect case, at gamma G-indirect, then at G-indirect-fav; a permanent position,
// unfavourable, then favourable. With accompanying all a group has no "none", a free action no
// "absent", and there are no permanent positions. A set is one choice per position; the sets
// run like an odometer over the positions in their order, the last fastest.
//
// Rows per set and state (the leading actions are the set's present variable actions):
// - ultimate: per leading action, each direct permanent case at its gamma (favourable or not
//   as its position says) + each indirect case at its chosen factor + gamma_Q x lead +
//   gamma_Q x psi0 x each other present action; a set without variable actions gives the
//   permanent part alone.
// - 6.10ab (EN 1990): per set the 6.10a row (permanent part + gamma_Q x psi0 x every present
//   action), then per leading action the 6.10b row (unfavourable direct permanent cases at
//   xi x gamma_G, favourable ones at gamma_G-fav, indirect at their chosen factor, lead and
//   others as in ultimate).
// - quasi-permanent: permanent cases at 1 (an indirect one only where its chosen factor is not
//   0) + psi2 x every present action. frequent: per leading action, + psi1 x lead + psi2 x
//   others. rare: per leading action, + lead + psi1 x others (nbr8681) or psi0 x others
//   (en1990). A set without variable actions gives the permanent part alone.
// - accompanying all, in the ultimate states: after the sets, the direct permanent cases
//   alone at gamma_G; with favourable yes then per set and leading action the direct
//   permanent cases at gamma_G-fav, the indirect ones at the set's choice and gamma_Q x lead
//   alone, and the direct permanent cases alone at gamma_G-fav. These are the rows of the
//   earlier versions, which had no actions of several cases nor indirect cases.
// - Within a state a row equal to an earlier one is left out, and so is a row of zeros;
//   states are never merged.
//
// A factor is the first found of: a `set` of the case's specific key (gamma G-MATERIAL under
// grouping separate, gamma Q-KIND), the table's specific key, a `set` of the general key
// (gamma G, gamma Q), the table's general key.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "companion/decimal.h"
#include "companion/factor_rules.h"
#include "companion/factor_table.h"

namespace vortan::companion {

/// The combinations one run of the program takes.
inline constexpr int kMaxCombinations = 50;
/// The runs one rules file may need.
inline constexpr int kMaxRuns = 20;

/// A load case with its category, in the order the combinations take them.
struct ActionCase {
  int frame = 1;   // 1 or 2
  int number = 1;  // load case number within its frame
  bool permanent = true;
  bool indirect = false;
  Material material = Material::General;
  ActionKind kind = ActionKind::Use;
  std::string group;
  std::string action;
  int line = 0;  // rules line that gave its category
};

struct Combination {
  LimitState state{};
  std::vector<Decimal> factors;  // one per ActionCase, in their order
};

/// Lays the rules' cases out in combining order: frame 1's cases 1 to its count, then frame
/// 2's. Every load case the frame data file declares needs a category, and no rule may name a
/// case beyond the count. Every fault is added to errors.
bool LayOutCases(const FactorRules& rules, const std::array<int, kMaxFrames>& caseCounts,
                 std::vector<ActionCase>& cases, std::vector<RulesError>& errors);

/// A `set` line that no case takes (its key is not looked up by any case, or always found
/// before it) is a fault: it would change nothing. Every one is added to errors.
bool CheckSettingsUsed(const FactorRules& rules, const PartialFactorTable& table,
                       const std::vector<ActionCase>& cases, std::vector<RulesError>& errors);

/// Every combination of the rules, in order. More than kMaxRuns runs of kMaxCombinations, or
/// no combination at all, is an error that says how many and why; so is each factor the
/// combinations need that neither the code's table nor a `set` line gives.
bool GenerateCombinations(const FactorRules& rules, const PartialFactorTable& table,
                          const std::vector<ActionCase>& cases,
                          std::vector<Combination>& combinations,
                          std::vector<RulesError>& errors);

class Generator;

/// The rows of a limit state by their positions, for work over every row without listing
/// them: the positions in their order and the rows of any one set, as GenerateCombinations
/// forms them before a row equal to an earlier one or a row of zeros is left out.
class RowEnumeration {
 public:
  struct Position {
    std::size_t choices = 0;
    std::vector<std::size_t> cases;  ///< the load cases whose factors its choice sets
    std::vector<int> presentAction;  ///< per choice, the variable action it makes present, or -1
    std::string label;
  };
  RowEnumeration(const FactorRules& rules, const PartialFactorTable& table,
                 const std::vector<ActionCase>& cases);
  ~RowEnumeration();
  std::vector<Position> Positions(LimitState state) const;
  /// The load cases of each variable action, by action.
  const std::vector<std::vector<std::size_t>>& VariableActions() const;
  /// The rows of the set that takes choice at[p] at each position p, in order: per leading
  /// action (its present variable actions in order), 6.10a's row first, or the one row of a
  /// set without variable actions or of the quasi-permanent state. False with the factors
  /// the rows need that neither the table nor a `set` line gives.
  bool SetRows(LimitState state, const std::vector<std::size_t>& at,
               std::vector<std::vector<Decimal>>& rows, std::vector<RulesError>& errors);
  /// Turns the odometer of the sets one step, the last position fastest; false past the last.
  static bool NextSet(const std::vector<Position>& positions, std::vector<std::size_t>& at);

 private:
  std::unique_ptr<Generator> generator_;
};

/// Which positions make the rows many, and what to do about it: for a message.
std::string WhyManyRows(const FactorRules& rules, const PartialFactorTable& table,
                        const std::vector<ActionCase>& cases);

/// The combinations in runs of at most kMaxCombinations, in order: a state of at most
/// kMaxCombinations rows that does not fit in the rest of the current run starts a new run; a
/// longer one continues the current run and fills the following ones.
std::vector<std::vector<Combination>> PackIntoRuns(const std::vector<Combination>& combinations);

/// The name of run k of runs (from 1): frame 1's name for a single run, else the name cut to
/// 8 - len("-k") characters and "-k", so that NAME.CBN stays whole within 12 characters.
std::string RunName(const std::string& firstFrame, int run, int runs);

/// Whether a name may be a run's base name: letters, digits, '-' and '_'.
bool PlainRunName(const std::string& name);

}  // namespace vortan::companion
