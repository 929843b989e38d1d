#include "formats/bar_combination.h"

#include <algorithm>

namespace vortan::formats {

void MakeCombinationFactors(int combinations, int frames,
                            const std::array<int, kMaxFrames>& loadCases,
                            const CombinationFactor& factor, CombinationFactors& factors) {
  factors.combinations = std::clamp(combinations, 0, kCombinedSlots);
  factors.termCount = 0;
  for (int frame = 1; frame <= frames && frame <= kMaxFrames; ++frame) {
    for (int loadCase = 1; loadCase <= loadCases[frame - 1] && loadCase <= kResultSlots;
         ++loadCase) {
      for (int combination = 1; combination <= factors.combinations; ++combination)
        factors.columns.Set(factors.termCount, combination - 1,
                            factor(combination, loadCase, frame));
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
  for (int group = 0; group < kRecordGroups; ++group) {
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

}  // namespace vortan::formats
