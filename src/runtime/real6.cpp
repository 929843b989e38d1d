/*
 * Does six-byte real arithmetic by loading each operand into one 64-bit word, working on the words
 * and storing the result back. The word routines report a Fault instead of stopping. The plain
 * operations turn it into a run-time error at the caller's source position, while the Try, Times10
 * and scaling forms turn failure into false and write their result argument only on success.
 */
#include "runtime/real6.h"

#include "runtime/io_result.h"
#include "runtime/real6_words.h"

namespace vortan {

using namespace real6_words;

namespace {

[[noreturn, gnu::cold, gnu::noinline]] void Fail(Fault fault, Where where) {
  RunTimeErrorExit(fault == Fault::DivisionByZero ? 200 : 205, where);
}

/// DivideWords(a, p.word) for a power of ten 10^n with n >= 1: floor(numerator / M(10^n)) for
/// a numerator below 2^80 by the reciprocal, where the estimate is the quotient or one less
/// and the remainder tells which.
inline Fault DivideWordsByPower(Word a, const ScaledPower& p, Word& out) {
  auto divide = [&p](Wide numerator) {
    Word q = static_cast<Word>(
        (static_cast<Wide>(static_cast<Word>(numerator >> 16)) * p.reciprocal) >> 87);
    // The estimate is at most one short, so the remainder is below twice the significand and a
    // single correction is enough.
    const Wide remainder = numerator - static_cast<Wide>(q) * p.significand;
    q += remainder >= p.significand ? 1 : 0;
    return q;
  };
  return DivideWordsBy(a, p.word, divide, out);
}

}  // namespace

std::uint64_t real6::Significand() const { return SignificandOf(Load(*this)); }

// Does not normalise: the significand's leading bit is masked off as implied, and just the low 8
// bits of the exponent survive. Negative, 130 and 0xA000000000 give -2.5.
real6 real6::FromParts(bool negative, int exponent, std::uint64_t significand) {
  return Store(((significand & kFractionMask) << 8) | (negative ? kSignBit : 0) |
               (static_cast<Word>(exponent) & 0xFF));
}

real6 Real6FromInteger(std::int32_t n) {
  if (n == 0) return real6{};
  // Negating in unsigned 64 bits keeps the lowest integer valid: its magnitude is 2^31.
  const Word magnitude =
      n < 0 ? Word{0} - static_cast<Word>(static_cast<std::int64_t>(n)) : static_cast<Word>(n);
  // |n| as the top 32 bits of the significand with exponent 160, then normalised.
  const Word m = magnitude << 8;
  // Brings the leading bit to bit 39. For n = 1, m is 256 and left is 31, which gives exponent 129
  // and significand 2^39.
  const int left = std::countl_zero(m) - 24;
  return Store(Pack(static_cast<unsigned>(160 - left), m << left, n < 0 ? kSignBit : 0));
}

real6 Real6Add(real6 a, real6 b, Where where) {
  Word r;
  const Fault fault = AddWords(Load(a), Load(b), r);
  if (fault != Fault::None) [[unlikely]]
    Fail(fault, where);
  return Store(r);
}

bool Real6TryAdd(real6 a, real6 b, real6& result) {
  Word r;
  if (AddWords(Load(a), Load(b), r) != Fault::None) return false;
  result = Store(r);
  return true;
}

bool Real6TryMultiply(real6 a, real6 b, real6& result) {
  Word r;
  if (MultiplyWords(Load(a), Load(b), r) != Fault::None) return false;
  result = Store(r);
  return true;
}

real6 Real6Subtract(real6 a, real6 b, Where where) {
  Word r;
  const Fault fault = AddWords(Load(a), Load(b) ^ kSignBit, r);
  if (fault != Fault::None) [[unlikely]]
    Fail(fault, where);
  return Store(r);
}

real6 Real6Multiply(real6 a, real6 b, Where where) {
  Word r;
  const Fault fault = MultiplyWords(Load(a), Load(b), r);
  if (fault != Fault::None) [[unlikely]]
    Fail(fault, where);
  return Store(r);
}

real6 Real6Divide(real6 a, real6 b, Where where) {
  Word r;
  const Fault fault = DivideWords(Load(a), Load(b), r);
  if (fault != Fault::None) [[unlikely]]
    Fail(fault, where);
  return Store(r);
}

std::int32_t Real6Round(real6 a, Where where) {
  const Word w = Load(a);
  const unsigned exponent = ExponentOf(w);
  // Below 0.5, zero included.
  if (exponent < 128) return 0;
  if (exponent > 159) RunTimeErrorExit(207, where);
  // The lowest 8 bits of the significand play no part.
  const Word top = SignificandOf(w) >> 8;
  const unsigned shift = 160 - exponent;  // 1..32
  // The highest bit dropped decides the rounding. For 2.5 the exponent is 130 and the shift 30:
  // the whole part is 2, half is 1 and the sum 3.
  const Word half = (top >> (shift - 1)) & 1;
  const Word sum = (top >> shift) + half;
  // Rounding up can carry to 2^31, as 2147483647.5 does. The test precedes the sign, so -2^31 is
  // refused too.
  if (sum >= (Word{1} << 31)) RunTimeErrorExit(207, where);
  const auto magnitude = static_cast<std::int32_t>(sum);
  return (w & kSignBit) != 0 ? -magnitude : magnitude;
}

bool Real6Times10(real6 a, real6& result) {
  Word r;
  if (!Times10Word(Load(a), r)) return false;
  result = Store(r);
  return true;
}

bool Real6ScalePow10(real6 a, int n, real6& result) {
  // Must come before the lookup, as |n| indexes the table.
  if (n < -38 || n > 38) return false;
  const ScaledPower& power = kScaledPowers[static_cast<std::size_t>(n < 0 ? -n : n)];
  if (!power.fits) return false;
  Word r;
  // n = 0 has to multiply, because the reciprocal division requires n >= 1.
  const Fault fault = n >= 0 ? MultiplyWords(Load(a), power.word, r)
                             : DivideWordsByPower(Load(a), power, r);
  if (fault != Fault::None) return false;
  result = Store(r);
  return true;
}

}  // namespace vortan
