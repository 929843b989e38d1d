// The rules parser of vortan-factors on arbitrary text: a refused text names lines of the
// text (or none) with a message for each fault; an accepted one holds only what the rules
// allow (indirect and materials on permanent cases only, the cases of one action alike), and
// the generator, given each frame as many load cases as its rules name, keeps to its limits:
// at most 20 runs of at most 50 combinations, one factor per load case, each at most 2 x 2, no
// row given twice within a state, no row of zeros.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "companion/factor_generator.h"
#include "companion/factor_rules.h"
#include "companion/factor_table.h"
#include "fuzz_factor_table.h"
#include "fuzz_support.h"

using vortan::fuzz::Check;
using namespace vortan::companion;


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const PartialFactorTable table = vortan::fuzz::FactorTable();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string shown(text.substr(0, 200));
  const int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;

  FactorRules rules;
  std::vector<RulesError> errors;
  auto checkErrors = [&](bool withLine) {
    Check(!errors.empty(), "refused without a message", shown);
    for (const RulesError& error : errors) {
      Check(error.line >= (withLine ? 1 : 0) && error.line <= lines,
            "error on a line the text does not have", shown);
      Check(!error.message.empty(), "an error without a message", shown);
    }
  };
  if (!ParseFactorRules(text, rules, errors)) {
    checkErrors(false);
    for (std::size_t i = 1; i < errors.size(); ++i)
      Check(errors[i - 1].line == 0 ? errors[i].line == 0
                                    : errors[i].line == 0 || errors[i - 1].line <= errors[i].line,
            "faults out of line order", shown);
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
      Check(c.permanent || (!c.indirect && c.material == Material::General),
            "a variable case indirect or of a material", shown);
      Check(!c.indirect || c.action.empty(), "an indirect case in an action", shown);
      Check(c.material == Material::General ||
                (rules.code == DesignCode::Nbr8681 && rules.grouping == Grouping::Separate),
            "a material without grouping separate", shown);
      counts[f] = std::max(counts[f], c.number);
    }
  }
  for (const FactorSetting& s : rules.settings)
    Check(FactorInRange(s.value), "a set value beyond 2", shown);

  // The cases of one action are alike.
  for (const FrameRule& a : rules.frames)
    for (const CaseRule& c : a.cases)
      for (const FrameRule& b : rules.frames)
        for (const CaseRule& d : b.cases)
          if (!c.action.empty() && c.action == d.action)
            Check(c.permanent == d.permanent && (c.permanent || (c.kind == d.kind && c.group == d.group)),
                  "the cases of one action differ", shown);

  std::vector<ActionCase> cases;
  if (!LayOutCases(rules, counts, cases, errors)) {
    checkErrors(true);
    return 0;
  }
  if (!CheckSettingsUsed(rules, table, cases, errors)) {
    checkErrors(true);
    return 0;
  }
  std::vector<Combination> combinations;
  if (!GenerateCombinations(rules, table, cases, combinations, errors)) {
    checkErrors(false);
    return 0;
  }
  Check(!combinations.empty() && combinations.size() <= kMaxRuns * kMaxCombinations,
        "combination count out of 1 to 1000", shown);
  const auto runs = PackIntoRuns(combinations);
  std::size_t packed = 0;
  for (const auto& run : runs) {
    Check(!run.empty() && run.size() <= kMaxCombinations, "a run of more than 50", shown);
    packed += run.size();
  }
  Check(packed == combinations.size() && runs.size() <= kMaxRuns, "runs lose rows", shown);
  const Decimal four(4, 0);
  for (std::size_t i = 0; i < combinations.size(); ++i) {
    const Combination& c = combinations[i];
    Check(c.factors.size() == cases.size(), "a row of the wrong length", shown);
    for (const Decimal& d : c.factors) Check(!(four < d) && !(d < Decimal()), "a factor beyond 0 to 4", shown);
    Check(std::any_of(c.factors.begin(), c.factors.end(), [](const Decimal& d) { return !d.IsZero(); }),
          "a row of zeros", shown);
    for (std::size_t j = 0; j < i; ++j)
      Check(combinations[j].state != c.state || combinations[j].factors != c.factors,
            "a row given twice in a state", shown);
  }
  return 0;
}
