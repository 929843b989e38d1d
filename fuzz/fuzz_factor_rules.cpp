// The rules parser of vortan-factors on arbitrary text: a refused text names a line of the
// text (or none) with a message; an accepted one holds only what the rules allow, and the
// generator, given each frame as many load cases as its rules name, keeps to the dialog's
// limits: at most 50 combinations, one factor per load case, each at most 2 x 2, no row given
// twice within a state.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "companion/factor_generator.h"
#include "companion/factor_rules.h"
#include "companion/factor_table.h"
#include "fuzz_support.h"

using vortan::fuzz::Check;
using namespace vortan::companion;

namespace {

// Values of both codes, with roof and snow left out of nbr8681 as in the shipped table.
PartialFactorTable Table() {
  std::string text;
  for (const char* code : {"nbr8681", "en1990"}) {
    const bool nbr = std::string_view(code) == "nbr8681";
    for (const char* g : {"G 1.4", "G-fav 1.0", "Q 1.4", "Q-temperature 1.2"})
      text += std::string(code) + " gamma " + g + " source\n";
    text += std::string(code) + " xi - " + (nbr ? "-" : "0.85") + " source\n";
    for (const char* kind :
         {"use", "use-commercial", "storage", "roof", "snow", "wind", "temperature"}) {
      const bool none = nbr && (std::string_view(kind) == "roof" || std::string_view(kind) == "snow");
      for (const char* psi : {"psi0 ", "psi1 ", "psi2 "})
        text += std::string(code) + " " + psi + kind + (none ? " -" : " 0.65") + " source\n";
    }
  }
  PartialFactorTable table;
  std::string error;
  Check(ReadPartialFactorTable(text, table, error), "the fuzz table is refused", error);
  return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const PartialFactorTable table = Table();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string shown(text.substr(0, 200));
  const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;

  FactorRules rules;
  RulesError error;
  if (!ParseFactorRules(text, rules, error)) {
    Check(error.line >= 0 && error.line <= lines, "error on a line the text does not have",
          shown);
    Check(!error.message.empty(), "an error without a message", shown);
    return 0;
  }
  Check(!rules.states.empty() && rules.codeLine > 0, "accepted without code or states", shown);
  Check(!rules.frames.empty() && rules.frames.size() <= kMaxFrames, "frame count", shown);
  std::array<int, kMaxFrames> counts{};
  for (std::size_t f = 0; f < rules.frames.size(); ++f) {
    std::array<bool, kMaxLoadCases + 1> seen{};
    for (const CaseRule& c : rules.frames[f].cases) {
      Check(c.number >= 1 && c.number <= kMaxLoadCases, "load case out of 1 to 8", shown);
      Check(!seen[static_cast<std::size_t>(c.number)], "load case named twice", shown);
      seen[static_cast<std::size_t>(c.number)] = true;
      Check(c.permanent ? c.group.empty() : true, "a permanent action in a group", shown);
      counts[f] = std::max(counts[f], c.number);
    }
  }
  for (const FactorSetting& s : rules.settings)
    Check(FactorInRange(s.value), "a set value beyond 2", shown);

  std::vector<ActionCase> cases;
  if (!LayOutCases(rules, counts, cases, error)) {
    Check(error.line > 0 && error.line <= lines, "lay-out error without its line", shown);
    return 0;
  }
  std::vector<Combination> combinations;
  if (!GenerateCombinations(rules, EffectiveFactors(rules, table), cases, combinations, error))
    return 0;
  Check(!combinations.empty() && combinations.size() <= kMaxCombinations,
        "combination count out of 1 to 50", shown);
  const Decimal four(4, 0);
  for (std::size_t i = 0; i < combinations.size(); ++i) {
    const Combination& c = combinations[i];
    Check(c.factors.size() == cases.size(), "a row of the wrong length", shown);
    for (const Decimal& d : c.factors) Check(!(four < d) && !(d < Decimal()), "a factor beyond 0 to 4", shown);
    for (std::size_t j = 0; j < i; ++j)
      Check(combinations[j].state != c.state || combinations[j].factors != c.factors,
            "a row given twice in a state", shown);
  }
  return 0;
}
