// The envelope of the code on arbitrary rules and small result records: the text up to a
// line "%%" is the rules, the bytes after it the six-byte values of up to three bars (six
// values per load case and bar, raw: any exponent, any zero). Where the rules are accepted and
// their states have at most 2,000 rows each, every extreme the search finds is the one of the
// full enumeration summed row by row (the first row of the largest, or smallest, sum), and
// the governing row's six sums are the enumeration's; where a product or sum of some row
// overflows, nothing is checked but that the search does not crash.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "factors/factor_generator.h"
#include "factors/factor_rules.h"
#include "fuzz_factor_table.h"
#include "fuzz_support.h"
#include "records/code_envelope.h"
#include "records/envelope.h"
#include "runtime/number_text.h"
#include "runtime/real6.h"

using vortan::fuzz::Check;
using namespace vortan;
using namespace vortan::factors;
using namespace vortan::records;

namespace {

constexpr std::uint64_t kMostRows = 2000;

struct Best {
  bool any = false;
  std::uint64_t index = 0;
  real6 value;
  std::array<real6, kEndForces> sums;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const PartialFactorTable table = vortan::fuzz::FactorTable();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find("\n%%\n");
  if (split == std::string_view::npos) return 0;
  const std::string_view text = input.substr(0, split + 1);
  const std::string_view values = input.substr(split + 4);
  const std::string shown(text.substr(0, 200));

  FactorRules rules;
  std::vector<RulesError> errors;
  if (!ParseFactorRules(text, rules, errors)) return 0;
  std::array<int, kMaxFrames> counts{};
  for (std::size_t f = 0; f < rules.frames.size(); ++f)
    for (const CaseRule& c : rules.frames[f].cases) counts[f] = std::max(counts[f], c.number);
  std::vector<ActionCase> cases;
  if (!LayOutCases(rules, counts, cases, errors)) return 0;
  if (!CheckSettingsUsed(rules, table, cases, errors)) return 0;
  rules.accompanyingAll = false;
  RowEnumeration enumeration(rules, table, cases);

  const std::size_t perBar = cases.size() * kEndForces * 6;
  std::vector<CaseForces> bars;
  for (std::size_t at = 0; perBar > 0 && at + perBar <= values.size() && bars.size() < 3;
       at += perBar) {
    CaseForces forces{};
    for (std::size_t c = 0; c < cases.size(); ++c)
      for (int g = 0; g < kEndForces; ++g)
        std::memcpy(forces[c][static_cast<std::size_t>(g)].bytes.data(),
                    values.data() + at + (c * kEndForces + static_cast<std::size_t>(g)) * 6, 6);
    bars.push_back(forces);
  }

  for (LimitState state : rules.states) {
    StateRows rows;
    if (!rows.Make(enumeration, state, cases.size(), errors)) return 0;
    RowSearch search(rows);
    const auto positions = enumeration.Positions(state);
    const bool brute = rows.RowCount() <= kMostRows;
    for (const CaseForces& forces : bars) {
      search.SetBar(forces);
      // The full enumeration, row by row.
      std::array<Best, kEndForces * 2> best{};
      bool overflow = false;
      std::uint64_t index = 0;
      std::vector<std::size_t> at(positions.size(), 0);
      if (brute) do {
        std::vector<std::vector<Decimal>> set;
        Check(enumeration.SetRows(state, at, set, errors), "a set's rows need a missing factor",
              shown);
        for (const auto& row : set) {
          ++index;
          std::array<real6, kEndForces> sums{};
          for (std::size_t c = 0; c < cases.size() && !overflow; ++c) {
            real6 factor;
            TextToReal6(row[c].ToText(), factor);
            for (std::size_t g = 0; g < kEndForces; ++g) {
              real6 product;
              if (!Real6TryMultiply(factor, forces[c][g], product) ||
                  !Real6TryAdd(sums[g], product, sums[g]))
                overflow = true;
            }
          }
          for (int g = 0; g < kEndForces && !overflow; ++g)
            for (int kind = 0; kind < 2; ++kind) {
              Best& b = best[static_cast<std::size_t>(g * 2 + kind)];
              const int order = CompareReal6(sums[static_cast<std::size_t>(g)], b.value);
              if (b.any && (kind == 0 ? order <= 0 : order >= 0)) continue;
              b = {true, index, sums[static_cast<std::size_t>(g)], sums};
            }
        }
      } while (RowEnumeration::NextSet(positions, at));
      for (int g = 0; g < kEndForces; ++g)
        for (int kind = 0; kind < 2; ++kind) {
          CodeRow row;
          real6 sum;
          const bool found = search.Govern(g, kind == 0, row, sum);
          if (!brute || overflow) continue;
          Check(found, "no governing row where no sum overflows", shown);
          const Best& b = best[static_cast<std::size_t>(g * 2 + kind)];
          Check(CompareReal6(sum, b.value) == 0 && sum == b.value, "not the enumeration's extreme",
                shown);
          Check(rows.Index(row) == b.index, "not the enumeration's first row of the extreme",
                shown);
          std::vector<std::array<real6, kEndForces>> sums;
          Check(search.Sums({row}, sums) && sums[0] == b.sums, "not the governing row's sums", shown);
        }
    }
  }
  return 0;
}
