#pragma once
// Categories guessed from the load-case names of a frame data file (PESO PROPRIO, SOBRECARGA,
// VENTO, ...), for the load cases a rules file leaves out. A guess is a starting point the
// engineer checks: the command shows every guess before it writes anything.
#include <optional>
#include <string_view>

#include "factors/factor_rules.h"

namespace vortan::factors {

/// The guessed category (number and line left for the caller), or nothing when the name
/// suggests none. Every wind case goes to the group VENTO, as winds from different
/// directions exclude one another.
std::optional<CaseRule> GuessCategory(std::string_view loadCaseName);

}  // namespace vortan::factors
