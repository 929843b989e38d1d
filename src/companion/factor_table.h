#pragma once
// The partial-factor table of the design codes: partial factors (gamma), the reduction of the
// permanent actions in EN 1990's 6.10b (xi) and the combination factors (psi0, psi1, psi2) of
// each kind of variable action. The values live in a data file shipped with the program,
// each line naming its source:
//
//   # code   factor  key          value  source
//   nbr8681  gamma   G            1.4    ABNT NBR 8681:2003, ...
//   en1990   xi      -            0.85   EN 1990:2002, ...
//   nbr8681  psi0    roof         -      (no value: the rules must give one)
//
// Every code has a line for every factor and key; a value of "-" means the code gives none.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/decimal.h"

namespace vortan::companion {

enum class DesignCode { Nbr8681, En1990 };
inline constexpr int kDesignCodes = 2;

enum class ActionKind { Use, UseCommercial, Storage, Roof, Snow, Wind, Temperature };
inline constexpr int kActionKinds = 7;

/// The factors a table line or a `set` line names.
enum class FactorName { GammaG, GammaGFav, GammaQ, GammaQTemperature, Xi, Psi0, Psi1, Psi2 };

std::string_view DesignCodeName(DesignCode code);            // "nbr8681", "en1990"
bool DesignCodeFromName(std::string_view name, DesignCode& code);
std::string_view ActionKindName(ActionKind kind);            // "use", "use-commercial", ...
bool ActionKindFromName(std::string_view name, ActionKind& kind);
/// "gamma G", "xi", "psi0 wind" (the key of a psi is the kind).
std::string FactorText(FactorName name, ActionKind kind = ActionKind::Use);

/// One code's values; an empty optional is a value the code does not give.
struct CodeFactors {
  std::optional<Decimal> gammaG, gammaGFav, gammaQ, gammaQTemperature, xi;
  std::array<std::array<std::optional<Decimal>, 3>, kActionKinds> psi{};  // psi0, psi1, psi2

  std::optional<Decimal>& At(FactorName name, ActionKind kind);
  const std::optional<Decimal>& At(FactorName name, ActionKind kind) const;
};

struct PartialFactorTable {
  std::array<CodeFactors, kDesignCodes> codes{};
  const CodeFactors& For(DesignCode code) const { return codes[static_cast<int>(code)]; }
};

/// Reads the statement of a factor: the words after "set" in the rules, after the code in the
/// table ("gamma G", "xi", "psi1 wind"), starting at words[first]. Returns the number of
/// words taken (1 or 2), 0 with a message in error when they name no factor.
int ParseFactorName(const std::vector<std::string_view>& words, std::size_t first,
                    FactorName& name, ActionKind& kind, std::string& error);

/// Factors are taken from 0 to 2: anything else is a slip.
bool FactorInRange(const Decimal& value);

/// Reads the table file's text. False with "line N: ..." in error at the first fault.
bool ReadPartialFactorTable(std::string_view text, PartialFactorTable& table, std::string& error);

/// Splits a line at blanks and tabs, dropping a '#' comment and a CR at its end.
std::vector<std::string_view> SplitWords(std::string_view line);

}  // namespace vortan::companion
