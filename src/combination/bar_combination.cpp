#include "combination/bar_combination.h"

#include <algorithm>
#include <array>

namespace vortan {

void MakeCombinationFactors(const ProgramState& s, CombinationFactors& factors) {
  factors.combinations = std::clamp<int>(s.CombinationCount, 0, kMaxCombinations);
  factors.termCount = 0;
  for (int frame = 1; frame <= s.FileCount && frame <= kMaxFrames; ++frame) {
    for (int loadCase = 1; loadCase <= s.LoadCaseCount[frame] && loadCase <= kRecordLoadCases;
         ++loadCase) {
      for (int combination = 1; combination <= factors.combinations; ++combination)
        factors.columns.Set(factors.termCount, combination - 1,
                            s.FactorTable[combination][loadCase][frame]);
      factors.terms[factors.termCount++] = {frame, loadCase};
    }
  }
}

bool CombineBar(const ResultRecord* const records[kMaxFrames], const CombinationFactors& factors,
                CombinedRecord& combined) {
  // Each (group, combination) sum is independent of the others, so a bar's sums are formed
  // group by group over all combinations at once, with the same bytes as one combination
  // after the other.
  real6 values[Real6FactorColumns::kMaxTerms];
  for (int group = 0; group < kGroups; ++group) {
    for (int t = 0; t < factors.termCount; ++t) {
      const CombinationFactors::Term& term = factors.terms[t];
      values[t] = records[term.frame - 1]->value[group][term.loadCase - 1];
    }
    if (!Real6TrySumsOfProducts(factors.columns, values, factors.termCount,
                                combined.value[group].data(), factors.combinations))
      return false;
  }
  return true;
}

std::int32_t CombineBars(const ResultRecord* const frames[kMaxFrames], std::int32_t count,
                         const CombinationFactors& factors, CombinedRecord* combined) {
  // The sums of many bars at a time, taken from the records where they lie: with few
  // combinations a bar alone has too few sums to keep the processor busy.
  constexpr std::int32_t kBarsAtOnce = 32;
  static const auto offsets = [] {
    std::array<std::int64_t, kBarsAtOnce * kGroups> o{};
    for (int row = 0; row < kBarsAtOnce * kGroups; ++row)
      o[static_cast<std::size_t>(row)] = static_cast<std::int64_t>(
          (row / kGroups) * sizeof(ResultRecord) + (row % kGroups) * sizeof(ResultRecord::value[0]));
    return o;
  }();
  Real6Rows rows;
  rows.rowOffset = offsets.data();
  for (std::int32_t first = 0; first < count; first += kBarsAtOnce) {
    const std::int32_t bars = std::min(kBarsAtOnce, count - first);
    for (int t = 0; t < factors.termCount; ++t) {
      const CombinationFactors::Term& term = factors.terms[t];
      rows.termBase[t] = reinterpret_cast<const unsigned char*>(
          &frames[term.frame - 1][first].value[0][static_cast<std::size_t>(term.loadCase - 1)]);
    }
    rows.count = bars * kGroups;
    const int good = Real6TrySumsOfProductsRows(factors.columns, rows, factors.termCount,
                                                combined[first].value[0].data(), kCombinedSlots,
                                                factors.combinations);
    if (good < rows.count) return first + good / kGroups;
  }
  return count;
}

}  // namespace vortan
