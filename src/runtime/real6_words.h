#pragma once
// Internal to the runtime's real6 files (real6, real6_sums, real6_decimal): a six-byte real
// as one 48-bit word and the operations' steps on that form. Nothing outside them includes it.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "runtime/real6_value.h"

namespace vortan::real6_words {

// Bits 0..7 the exponent, bits 8..46 the fraction, bit 47 the sign. The significand M is
// then (word >> 8) with bit 39 set.
using Word = std::uint64_t;
__extension__ typedef unsigned __int128 Wide;

inline constexpr Word kHidden = Word{1} << 39;
inline constexpr Word kSignBit = Word{1} << 47;
inline constexpr Word kFractionMask = kHidden - 1;

inline Word Load(const real6& x) {
  Word w = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Two loads of 4 and 2 bytes; the compiler turns a 6-byte copy into byte shuffling.
    std::uint32_t low;
    std::uint16_t high;
    std::memcpy(&low, x.bytes.data(), 4);
    std::memcpy(&high, x.bytes.data() + 4, 2);
    w = low | (Word{high} << 32);
  } else {
    for (int i = 5; i >= 0; --i) w = (w << 8) | x.bytes[i];
  }
  return w;
}

/// Load for constant expressions.
constexpr Word LoadConstant(const real6& x) {
  Word w = 0;
  for (int i = 5; i >= 0; --i) w = (w << 8) | x.bytes[static_cast<std::size_t>(i)];
  return w;
}

inline real6 Store(Word w) {
  real6 r;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(r.bytes.data(), &w, 6);
  } else {
    for (int i = 0; i < 6; ++i) r.bytes[i] = static_cast<std::uint8_t>(w >> (8 * i));
  }
  return r;
}

constexpr unsigned ExponentOf(Word w) { return static_cast<unsigned>(w & 0xFF); }
constexpr Word SignificandOf(Word w) { return (w >> 8) | kHidden; }
/// exponent 1..255, significand 2^39 <= m < 2^40, sign already at bit 47.
constexpr Word Pack(unsigned exponent, Word significand, Word sign) {
  return ((significand & kFractionMask) << 8) | sign | exponent;
}

enum class Fault { None, Overflow, DivisionByZero };

inline Fault AddWords(Word a, Word b, Word& out) {
  const unsigned ea = ExponentOf(a);
  const unsigned eb = ExponentOf(b);
  if (eb == 0) {
    out = a;
    return Fault::None;
  }
  if (ea == 0) {
    out = b;
    return Fault::None;
  }
  // With equal exponents the right operand counts as the larger.
  const bool aLarger = ea > eb;
  const Word large = aLarger ? a : b;
  const Word small = aLarger ? b : a;
  unsigned exponent = aLarger ? ea : eb;
  const unsigned shift = exponent - (aLarger ? eb : ea);
  if (shift >= 40) {
    out = large;
    return Fault::None;
  }
  const Word ml = SignificandOf(large);
  const Word ms = SignificandOf(small) >> shift;
  const Word signLarge = large & kSignBit;
  if (signLarge == (small & kSignBit)) {
    Word sum = ml + ms;
    const unsigned carry = static_cast<unsigned>(sum >> 40);
    sum >>= carry;
    exponent += carry;
    if (exponent > 255) [[unlikely]]
      return Fault::Overflow;
    out = Pack(exponent, sum, signLarge);
    return Fault::None;
  }
  Word diff = ml - ms;
  Word sign = signLarge;
  if (ml < ms) {
    diff = ms - ml;
    sign = small & kSignBit;
  }
  if (diff == 0) {
    out = 0;
    return Fault::None;
  }
  const int left = std::countl_zero(diff) - 24;
  const int normalised = static_cast<int>(exponent) - left;
  if (normalised <= 0) {
    out = 0;
    return Fault::None;
  }
  out = Pack(static_cast<unsigned>(normalised), diff << left, sign);
  return Fault::None;
}

inline Fault MultiplyWords(Word a, Word b, Word& out) {
  const int eb = static_cast<int>(ExponentOf(b));
  if (eb == 0) {
    out = 0;
    return Fault::None;
  }
  const int ea = static_cast<int>(ExponentOf(a));
  if (ea == 0) {
    out = a;
    return Fault::None;
  }
  // The overflow test comes before normalisation, so a product that would come back into
  // range still overflows.
  const int exponent = ea + eb - 128;
  if (exponent > 255) [[unlikely]]
    return Fault::Overflow;
  const Wide product = static_cast<Wide>(SignificandOf(a)) * SignificandOf(b);
  const unsigned top = static_cast<unsigned>(product >> 79);
  const Word significand = static_cast<Word>(product >> 39) >> top;
  const int normalised = exponent - 1 + static_cast<int>(top);
  if (normalised <= 0) {
    out = 0;
    return Fault::None;
  }
  out = Pack(static_cast<unsigned>(normalised), significand, (a ^ b) & kSignBit);
  return Fault::None;
}

/// a / b for a non-zero b, divideSignificand(n) giving floor(n / M(b)) for n = M(a) x 2^39
/// or M(a) x 2^40 (below 2^80): the exponent, its overflow and underflow, and the packing,
/// which the general division and the division by a power of ten share.
template <class DivideSignificand>
inline Fault DivideWordsBy(Word a, Word b, DivideSignificand divideSignificand, Word& out) {
  const int ea = static_cast<int>(ExponentOf(a));
  if (ea == 0) {
    out = a;
    return Fault::None;
  }
  int exponent = ea - static_cast<int>(ExponentOf(b)) + 128;
  if (exponent > 255) return Fault::Overflow;
  if (exponent < 0) {
    out = 0;
    return Fault::None;
  }
  const Word ma = SignificandOf(a);
  Word significand;
  if (ma >= SignificandOf(b)) {
    significand = divideSignificand(static_cast<Wide>(ma) << 39);
    ++exponent;
    if (exponent > 255) return Fault::Overflow;
  } else {
    significand = divideSignificand(static_cast<Wide>(ma) << 40);
  }
  if (exponent == 0) {
    out = 0;
    return Fault::None;
  }
  out = Pack(static_cast<unsigned>(exponent), significand, (a ^ b) & kSignBit);
  return Fault::None;
}

inline Fault DivideWords(Word a, Word b, Word& out) {
  if (ExponentOf(b) == 0) return Fault::DivisionByZero;
  const Word mb = SignificandOf(b);
  return DivideWordsBy(a, b, [mb](Wide n) { return static_cast<Word>(n / mb); }, out);
}

/// 10 x w by shift and add; false when the exponent would pass 255.
constexpr bool Times10Word(Word w, Word& out) {
  unsigned exponent = ExponentOf(w);
  if (exponent == 0) {
    out = w;
    return true;
  }
  const Word m = SignificandOf(w);
  Word r = m + (m >> 2);
  const unsigned carry = static_cast<unsigned>(r >> 40);
  r >>= carry;
  exponent += carry + 3;
  if (exponent > 255) return false;
  out = Pack(exponent, r, 0);
  return true;
}

/// 10^n for n = 0..38 as Real6ScalePow10 forms it (an entry of PowersOfTen, then Times10 up
/// to three times), with what a fast exact division by it needs.
struct ScaledPower {
  bool fits = false;  // false when forming it overflows (it does not up to 10^38)
  Word word = 0;
  Word significand = 0;
  Word reciprocal = 0;  // floor(2^103 / significand), for n >= 1 (the significand exceeds 2^39)
};

constexpr std::array<ScaledPower, 39> MakeScaledPowers() {
  std::array<ScaledPower, 39> t{};
  for (int n = 0; n <= 38; ++n) {
    ScaledPower& p = t[static_cast<std::size_t>(n)];
    Word power = LoadConstant(PowersOfTen[static_cast<std::size_t>(n / 4)]);
    p.fits = true;
    for (int i = n % 4; i > 0 && p.fits; --i) p.fits = Times10Word(power, power);
    p.word = power;
    p.significand = SignificandOf(power);
    if (n > 0) p.reciprocal = static_cast<Word>((Wide{1} << 103) / p.significand);
  }
  return t;
}

inline constexpr std::array<ScaledPower, 39> kScaledPowers = MakeScaledPowers();

}  // namespace vortan::real6_words
