/*
 * Computes load combinations for bars as sums of factor times result. MakeCombinationFactors first
 * lays the pairs of frame and load case out as one list of terms, with a column of factors for
 * each; CombineBars then walks that list over blocks of bars, so both depend on the same term
 * order.
 */
#include "formats/bar_combination.h"

#include <algorithm>
#include <array>

namespace vortan::formats {

void MakeCombinationFactors(int combinations, int frames,
                            const std::array<int, kMaxFrames>& loadCases,
                            const CombinationFactor& factor, CombinationFactors& factors) {
  // The clamp keeps a row of sums within the kCombinedSlots of a combined record.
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

// Returns count when all went well, otherwise the index, from 0, of the bar where the sums
// stopped. Every frame named in a term needs count records.
std::int32_t CombineBars(const ResultRecord* const frames[kMaxFrames], std::int32_t count,
                         const CombinationFactors& factors, CombinedRecord* combined) {
  // The sums of many bars at a time, taken from the records where they lie: with few
  // combinations a bar alone has too few sums to keep the processor busy.
  constexpr std::int32_t kBarsAtOnce = 32;
  // Byte distance of each row, one group of one bar, from the block's first row. It is the same
  // for every term and block, so it is made once and only termBase moves.
  static const auto offsets = [] {
    std::array<std::int64_t, kBarsAtOnce * kRecordGroups> o{};
    for (int row = 0; row < kBarsAtOnce * kRecordGroups; ++row)
      o[static_cast<std::size_t>(row)] = static_cast<std::int64_t>(
          (row / kRecordGroups) * sizeof(ResultRecord) + (row % kRecordGroups) * sizeof(ResultRecord::value[0]));
    return o;
  }();
  Real6Rows rows;
  rows.rowOffset = offsets.data();
  for (std::int32_t first = 0; first < count; first += kBarsAtOnce) {
    // The last block may be short: 70 bars go as 32, 32 and 6.
    const std::int32_t bars = std::min(kBarsAtOnce, count - first);
    for (int t = 0; t < factors.termCount; ++t) {
      const CombinationFactors::Term& term = factors.terms[t];
      rows.termBase[t] = reinterpret_cast<const unsigned char*>(
          &frames[term.frame - 1][first].value[0][static_cast<std::size_t>(term.loadCase - 1)]);
    }
    rows.count = bars * kRecordGroups;
    const int good = Real6TrySumsOfProductsRows(factors.columns, rows, factors.termCount,
                                                combined[first].value[0].data(), kCombinedSlots,
                                                factors.combinations);
    // Rows run group by group within a bar, so the division gives the bar: in the block from 32,
    // good == kRecordGroups returns 33.
    if (good < rows.count) return first + good / kRecordGroups;
  }
  return count;
}

}  // namespace vortan::formats
