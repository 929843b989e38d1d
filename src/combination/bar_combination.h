#pragma once
// One bar's combined record from its frames' result records: for every group and
// combination, Real6Add(sum, Real6Multiply(factor, force)) over frame 1's load cases in
// order, then frame 2's, from zero.
#include <cstdint>

#include "combination/state.h"
#include "runtime/real6_sums.h"

namespace vortan {

static_assert(Real6FactorColumns::kMaxLanes >= kMaxCombinations);
static_assert(Real6FactorColumns::kMaxTerms >= kMaxFrames * kRecordLoadCases);

/// The factor table laid out for the sums: one term per frame and load case, in the order
/// the sums add them, each with its factor for every combination.
struct CombinationFactors {
  struct Term {
    int frame;     // 1 or 2
    int loadCase;  // 1 .. 8
  };
  Term terms[Real6FactorColumns::kMaxTerms];
  int termCount = 0;
  int combinations = 0;
  Real6FactorColumns columns;
};

/// The factors of the run's frames and load cases (at most 8 a frame) for combinations
/// 1 .. CombinationCount (at most 50).
void MakeCombinationFactors(const ProgramState& s, CombinationFactors& factors);

/// The combined record of a bar whose frames' records are records[0] (frame 1) and
/// records[1] (frame 2, when there is one): the slots of combinations past the last are left
/// as they are. false when a sum overflows (the record is then meaningless).
bool CombineBar(const ResultRecord* const records[kMaxFrames], const CombinationFactors& factors,
                CombinedRecord& combined);

/// CombineBar for bars one after the other: frames[f][i] is frame f + 1's record of the i-th
/// of count bars (frames[1] only when there are two frames), combined[i] its combined
/// record. Several bars' sums are formed together. Two bytes past each frame's last record
/// are read (not used): the records must be followed by something. Returns how many bars,
/// from the first on, were combined without an overflow.
std::int32_t CombineBars(const ResultRecord* const frames[kMaxFrames], std::int32_t count,
                         const CombinationFactors& factors, CombinedRecord* combined);

}  // namespace vortan
