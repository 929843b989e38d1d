#pragma once
// The records of result files (.F3F) and combined result files (.CBN): six groups, Fx, Fy
// and Mz at the first end of the bar, then at the second, each one six-byte value per slot:
// a load case in a result record, a combination in a combined one. Record n holds bar n;
// record 0 nothing.
#include <array>

#include "runtime/real6_value.h"

namespace vortan::formats {

/// The frames one run combines: the one place that says how many.
inline constexpr int kMaxFrames = 2;

inline constexpr int kRecordGroups = 6;
inline constexpr int kResultSlots = 8;     // load cases of a result record
inline constexpr int kCombinedSlots = 50;  // combinations of a combined record
inline constexpr int kMaxBar = 32767;

/// The groups one after the other, each its slots in order.
template <int Slots>
struct GroupedRecord {
  std::array<std::array<real6, Slots>, kRecordGroups> value{};
};
using ResultRecord = GroupedRecord<kResultSlots>;
using CombinedRecord = GroupedRecord<kCombinedSlots>;
static_assert(sizeof(ResultRecord) == 288);
static_assert(sizeof(CombinedRecord) == 1800);

}  // namespace vortan::formats
