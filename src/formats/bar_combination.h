#pragma once
// Bars' combined records from their frames' result records: for every group and
// combination, Real6Add(sum, Real6Multiply(factor, force)) over frame 1's load cases in
// order, then frame 2's, and so on, from zero. The program's combining forms its combined
// file with these sums; a companion that forms the same sums gets the same bytes.
#include <array>
#include <cstdint>
#include <functional>

#include "formats/record_layout.h"
#include "runtime/real6.h"
#include "runtime/real6_sums.h"

namespace vortan::formats {

static_assert(Real6FactorColumns::kMaxLanes >= kCombinedSlots);
static_assert(Real6FactorColumns::kMaxTerms >= kMaxFrames * kResultSlots);

/// The factor table laid out for the sums: one term per frame and load case, in the order
/// the sums add them, each with its factor for every combination.
struct CombinationFactors {
  struct Term {
    int frame;     // 1 .. kMaxFrames
    int loadCase;  // 1 .. kResultSlots
  };
  Term terms[Real6FactorColumns::kMaxTerms];
  int termCount = 0;
  int combinations = 0;
  Real6FactorColumns columns;
};

/// The factor of a combination (1 ..) for a frame's load case (both from 1).
using CombinationFactor = std::function<real6(int combination, int loadCase, int frame)>;

/// The factors of frames 1 .. frames, with loadCases[f - 1] load cases (at most kResultSlots
/// count) for combinations 1 .. combinations (at most kCombinedSlots count).
void MakeCombinationFactors(int combinations, int frames,
                            const std::array<int, kMaxFrames>& loadCases,
                            const CombinationFactor& factor, CombinationFactors& factors);

/// The combined records of count bars one after the other: frames[f][i] is frame f + 1's
/// record of the i-th bar (only those of the frames that have load cases are read),
/// combined[i] its combined record, whose slots of combinations past the last are left as
/// they are. Several bars' sums are formed together. Two bytes past each frame's last record
/// are read (not used): the records must be followed by something. Returns how many bars,
/// from the first on, were combined without an overflow (a bar's record with an overflow is
/// meaningless).
std::int32_t CombineBars(const ResultRecord* const frames[kMaxFrames], std::int32_t count,
                         const CombinationFactors& factors, CombinedRecord* combined);

}  // namespace vortan::formats
