#pragma once
// The partial-factor table of the design codes: partial factors (gamma), the reduction of the
// permanent actions in EN 1990's 6.10b (xi) and the combination factors (psi0, psi1, psi2) of
// each kind of variable action. The values live in a data file shipped with the program,
// each line naming its source:
//
//   # table                factor  key          value  source
//   nbr8681/building-type-2 gamma  G            1.4    ABNT NBR 8681:2003, Tabela 2, ...
//   nbr8681                psi0    use          0.5    (every grouping of nbr8681)
//   en1990                 xi      -            0.85   EN 1990:2002, ...
//   nbr8681                psi0    roof         -      (no value: the rules must give one)
//
// NBR 8681 gives its gammas per grouping of the actions (building type 1 or 2, large bridges,
// actions considered separately); a line of `nbr8681` alone holds for every grouping. Every
// table has a line for each general key (gamma G, G-fav, G-indirect, G-indirect-fav, Q, xi and
// each psi), a value of "-" where the code gives none; the specific keys (gamma G-MATERIAL,
// gamma Q-KIND) are there only where the code gives them.
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companion/decimal.h"

namespace vortan::companion {

enum class DesignCode { Nbr8681, En1990 };
inline constexpr int kDesignCodes = 2;

/// How NBR 8681 takes the actions together for their gammas.
enum class Grouping { BuildingType2, BuildingType1, LargeBridge, Separate };
inline constexpr int kGroupings = 4;

/// The materials of NBR 8681's direct permanent actions considered separately.
enum class Material { General, Steel, Precast, InSitu, Industrialised, IndustrialisedInSitu };
inline constexpr int kMaterials = 6;

enum class ActionKind { Use, UseCommercial, Storage, Roof, Snow, Wind, Temperature };
inline constexpr int kActionKinds = 7;

/// The factors a table line or a `set` line names.
enum class FactorName {
  GammaG,             // direct permanent, unfavourable
  GammaGFav,          // direct permanent, favourable
  GammaGMaterial,     // direct permanent of a material, unfavourable
  GammaGIndirect,     // indirect permanent (settlement, shrinkage), unfavourable
  GammaGIndirectFav,  // indirect permanent, favourable
  GammaQ,             // variable
  GammaQKind,         // variable of a kind
  Xi,
  Psi0,
  Psi1,
  Psi2
};

struct FactorKey {
  FactorName name = FactorName::GammaG;
  ActionKind kind = ActionKind::Use;        // GammaQKind and the psi
  Material material = Material::General;  // GammaGMaterial
  bool operator==(const FactorKey&) const = default;
};

std::string_view DesignCodeName(DesignCode code);            // "nbr8681", "en1990"
bool DesignCodeFromName(std::string_view name, DesignCode& code);
std::string_view GroupingName(Grouping grouping);            // "building-type-2", ...
bool GroupingFromName(std::string_view name, Grouping& grouping);
std::string_view MaterialName(Material material);            // "general", "steel", ...
bool MaterialFromName(std::string_view name, Material& material);
std::string_view ActionKindName(ActionKind kind);            // "use", "use-commercial", ...
bool ActionKindFromName(std::string_view name, ActionKind& kind);
/// "gamma G", "gamma G-steel", "gamma Q-wind", "xi", "psi0 wind".
std::string FactorText(const FactorKey& key);

/// One table's lines: a key with no line is absent, a line of "-" an empty optional.
struct CodeFactors {
  std::map<std::string, std::optional<Decimal>> values;  // by FactorText
  /// The value of a key, empty when the table has none.
  std::optional<Decimal> Value(const FactorKey& key) const;
};

struct PartialFactorTable {
  /// nbr8681's groupings in their order, then en1990.
  std::array<CodeFactors, kGroupings + 1> tables{};
  const CodeFactors& For(DesignCode code, Grouping grouping = Grouping::BuildingType2) const;
};

/// Reads the statement of a factor: the words after "set" in the rules, after the table's
/// name in the table ("gamma G", "xi", "psi1 wind"), starting at words[first]. Returns the
/// number of words taken (1 or 2), 0 with a message in error when they name no factor.
int ParseFactorName(const std::vector<std::string_view>& words, std::size_t first,
                    FactorKey& key, std::string& error);

/// Factors are taken from 0 to 2: anything else is a slip.
bool FactorInRange(const Decimal& value);

/// Reads the table file's text. False with "line N: ..." in error at the first fault.
bool ReadPartialFactorTable(std::string_view text, PartialFactorTable& table, std::string& error);

/// Splits a line at blanks and tabs, dropping a '#' comment and a CR at its end.
std::vector<std::string_view> SplitWords(std::string_view line);

}  // namespace vortan::companion
