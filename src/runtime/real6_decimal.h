#pragma once
// The scaling step of the decimal conversion that the number texts are made from.
#include <cstddef>
#include <cstdint>

#include "runtime/real6.h"

namespace vortan {

/// For exponent10 the estimate of the decimal exponent of x: y = Real6ScalePow10(|x|,
/// -exponent10) and, if y is below 1, y = Real6Times10(y) with exponent10 one less. The
/// estimate must keep y between 0.1 and 10. Returns y in fixed point, 4 integer bits and 44
/// fraction bits: y = result / 2^44; for a zero x, 0, and exponent10 stays as it is.
std::uint64_t Real6DecimalFixedPoint(const real6& x, int& exponent10);
/// The same for count values at once, the conversions overlapping; a zero gives 0 and keeps
/// its estimate.
void Real6DecimalFixedPoints(const real6* x, std::size_t count, int* exponent10,
                             std::uint64_t* fixed);

}  // namespace vortan
