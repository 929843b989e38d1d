#include "runtime/real6_decimal.h"

#include "runtime/real6_words.h"

namespace vortan {

using namespace real6_words;

namespace {

/// Real6DecimalFixedPoint on the word form; a zero (exponent 0) gives 0 and leaves the
/// estimate as it is. The steps of Real6ScalePow10 (MultiplyWords, or the division by the
/// power's reciprocal), then Times10Word, for the one case they meet here: y positive with
/// its exponent well inside 1..255, so that no overflow, underflow or zero needs a test; and
/// no branches on the data but the choice of multiplying or dividing.
inline std::uint64_t DecimalFixedPoint(Word w, int& exponent10) {
  Word m = SignificandOf(w);
  int e = static_cast<int>(ExponentOf(w));
  const Word nonZero = Word{0} - static_cast<Word>(e != 0);
  const int n = -exponent10;
  const ScaledPower& power = kScaledPowers[static_cast<std::size_t>(n < 0 ? -n : n)];
  const int ep = static_cast<int>(ExponentOf(power.word));
  if (n < 0) {
    // floor(m * 2^(40 - larger) / M(10^-n)) by the reciprocal: the estimate is the quotient
    // or one less. The remainder is below 2^41, so its low 64 bits are all of it.
    const Word larger = m >= power.significand ? 1 : 0;
    Word q = static_cast<Word>((static_cast<Wide>(m << (24 - larger)) * power.reciprocal) >> 87);
    const Word remainder = (m << (40 - larger)) - q * power.significand;
    q += remainder >= power.significand ? 1 : 0;
    m = q;
    e = e - ep + 128 + static_cast<int>(larger);
  } else {
    const Wide product = static_cast<Wide>(m) * power.significand;
    const Word top = static_cast<Word>(product >> 79);
    m = static_cast<Word>(product >> 39) >> top;
    e = e + ep - 129 + static_cast<int>(top);
  }
  // Below 1: ten times, as Times10Word does it, and one less in the decimal exponent. (By
  // masks: whether y is below 1 follows no pattern, and a branch would be mispredicted.)
  const Word belowOne = (Word{0} - static_cast<Word>(e < 129)) & nonZero;
  Word times10 = m + (m >> 2);
  const Word carry = times10 >> 40;
  times10 >>= carry;
  m = (times10 & belowOne) | (m & ~belowOne);
  e += static_cast<int>((3 + carry) & belowOne);
  exponent10 -= static_cast<int>(belowOne & 1);
  // 1 <= y < 10 makes the shift 0 to 3.
  return ((m << 8) >> ((132 - e) & 63)) & nonZero;
}

}  // namespace

std::uint64_t Real6DecimalFixedPoint(const real6& x, int& exponent10) {
  return DecimalFixedPoint(Load(x), exponent10);
}

void Real6DecimalFixedPoints(const real6* x, std::size_t count, int* exponent10,
                             std::uint64_t* fixed) {
  for (std::size_t i = 0; i < count; ++i) fixed[i] = DecimalFixedPoint(Load(x[i]), exponent10[i]);
}

}  // namespace vortan
