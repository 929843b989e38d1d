#pragma once
// The rules file of vortan-factors: plain text, one statement a line, '#' to the end of a
// line a comment, words separated by blanks.
//
//   code nbr8681                  nbr8681 or en1990
//   states ultimate frequent      in this order; ultimate quasi-permanent frequent rare, and
//                                 for en1990 also 6.10ab (in place of ultimate)
//   favourable yes                yes or no (no when left out)
//   accompanying any              any (default): each accompanying action present or absent;
//                                 all: every one present, the rows of earlier versions
//   grouping separate             nbr8681 only: building-type-2 (default), building-type-1,
//                                 large-bridge, separate (the gammas of NBR 8681's tables)
//   frame PORT1                   1 or 2 frames, in the order they are combined
//   case 1 G                      direct permanent; under grouping separate a material may
//   case 1 G steel                follow: steel precast in-situ industrialised
//                                 industrialised-in-situ general (general when left out)
//   case 5 G indirect             indirect permanent: settlement, shrinkage
//   case 2 Q use action=SC        variable: use use-commercial storage roof snow wind
//                                 temperature; the cases of one action= act together
//   case 3 Q wind group=W         the actions of one group exclude one another
//   set psi0 use 0.6              set gamma KEY V (G G-fav G-MATERIAL G-indirect
//                                 G-indirect-fav Q Q-KIND), set xi V,
//                                 set psi0|psi1|psi2 KIND V, V from 0 to 2
//
// The parser checks each statement on its own, their order (a case belongs to the frame
// above it) and what the statements say together (the cases of one action alike, a material
// only under grouping separate); it reports every fault it finds. What needs the frame data
// files or the factor table is checked later.
#include <string>
#include <string_view>
#include <vector>

#include "companion/decimal.h"
#include "companion/factor_table.h"

namespace vortan::companion {

enum class LimitState { Ultimate, Ultimate610ab, QuasiPermanent, Frequent, Rare };

std::string_view LimitStateName(LimitState state);  // as the rules write it
/// ELU, ELS-QP, ELS-FREQ, ELS-RARA: the group word of the legend.
std::string_view LimitStateGroup(LimitState state);

/// A load case holds at most this many (a result record's slots).
inline constexpr int kMaxLoadCases = 8;
inline constexpr int kMaxFrames = 2;

struct CaseRule {
  int number = 0;
  bool permanent = true;
  bool indirect = false;                  // permanent only
  Material material = Material::General;  // direct permanent only
  ActionKind kind = ActionKind::Use;      // variable actions only
  std::string group;                      // empty: outside any group
  std::string action;                     // empty: an action of its own
  int line = 0;                           // where it was given (the frame's line when guessed)
};

struct FrameRule {
  std::string name;
  int line = 0;
  std::vector<CaseRule> cases;  // in the order given
};

struct FactorSetting {
  FactorKey key;
  Decimal value;
  int line = 0;
};

struct FactorRules {
  DesignCode code{};
  int codeLine = 0;
  std::vector<LimitState> states;
  int statesLine = 0;
  bool favourable = false;
  bool accompanyingAll = false;
  Grouping grouping = Grouping::BuildingType2;
  int groupingLine = 0;
  std::vector<FrameRule> frames;
  std::vector<FactorSetting> settings;
};

/// A fault of the rules: the line it is on (0 when it concerns the file as a whole).
struct RulesError {
  int line = 0;
  std::string message;
  /// "line 7: ..." or the message alone for line 0.
  std::string Text() const;
};

/// Reads the rules; false with every fault found, in line order, when there is any.
bool ParseFactorRules(std::string_view text, FactorRules& rules, std::vector<RulesError>& errors);

/// Puts faults in line order, those of the file as a whole (line 0) last.
void SortRulesErrors(std::vector<RulesError>& errors);

/// "line 4: ...\nline 9: ...": the faults, one a line (without a line end after the last).
std::string RulesErrorsText(const std::vector<RulesError>& errors);

}  // namespace vortan::companion
