#include "runtime/real6.h"

#include <bit>
#include <cstring>

#include "runtime/io_result.h"

namespace vortan {

namespace {

// Between operations a value is one 48-bit word: bits 0..7 the exponent, bits 8..46 the
// fraction, bit 47 the sign. The significand M is then (word >> 8) with bit 39 set.
using Word = std::uint64_t;
__extension__ typedef unsigned __int128 Wide;

constexpr Word kHidden = Word{1} << 39;
constexpr Word kSignBit = Word{1} << 47;
constexpr Word kFractionMask = kHidden - 1;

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

inline real6 Store(Word w) {
  real6 r;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(r.bytes.data(), &w, 6);
  } else {
    for (int i = 0; i < 6; ++i) r.bytes[i] = static_cast<std::uint8_t>(w >> (8 * i));
  }
  return r;
}

inline unsigned ExponentOf(Word w) { return static_cast<unsigned>(w & 0xFF); }
inline Word SignificandOf(Word w) { return (w >> 8) | kHidden; }
/// exponent 1..255, significand 2^39 <= m < 2^40, sign already at bit 47.
inline Word Pack(unsigned exponent, Word significand, Word sign) {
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

inline Fault DivideWords(Word a, Word b, Word& out) {
  const int eb = static_cast<int>(ExponentOf(b));
  if (eb == 0) return Fault::DivisionByZero;
  const int ea = static_cast<int>(ExponentOf(a));
  if (ea == 0) {
    out = a;
    return Fault::None;
  }
  int exponent = ea - eb + 128;
  if (exponent > 255) return Fault::Overflow;
  if (exponent < 0) {
    out = 0;
    return Fault::None;
  }
  const Word ma = SignificandOf(a);
  const Word mb = SignificandOf(b);
  Word significand;
  if (ma >= mb) {
    significand = static_cast<Word>((static_cast<Wide>(ma) << 39) / mb);
    ++exponent;
    if (exponent > 255) return Fault::Overflow;
  } else {
    significand = static_cast<Word>((static_cast<Wide>(ma) << 40) / mb);
  }
  if (exponent == 0) {
    out = 0;
    return Fault::None;
  }
  out = Pack(static_cast<unsigned>(exponent), significand, (a ^ b) & kSignBit);
  return Fault::None;
}

/// 10 x w by shift and add; false when the exponent would pass 255.
inline bool Times10Word(Word w, Word& out) {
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

[[noreturn, gnu::cold, gnu::noinline]] void Fail(Fault fault, Where where) {
  RunTimeErrorExit(fault == Fault::DivisionByZero ? 200 : 205, where);
}

constexpr real6 Bytes(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                      std::uint8_t b4, std::uint8_t b5) {
  return real6{{b0, b1, b2, b3, b4, b5}};
}

}  // namespace

// Each entry is the six-byte value nearest to its power of ten; up to 10^16 they are exact.
const std::array<real6, 10> PowersOfTen = {
    Bytes(0x81, 0x00, 0x00, 0x00, 0x00, 0x00),  // 10^0
    Bytes(0x8E, 0x00, 0x00, 0x00, 0x40, 0x1C),  // 10^4
    Bytes(0x9B, 0x00, 0x00, 0x20, 0xBC, 0x3E),  // 10^8
    Bytes(0xA8, 0x00, 0x10, 0xA5, 0xD4, 0x68),  // 10^12
    Bytes(0xB6, 0x04, 0xBF, 0xC9, 0x1B, 0x0E),  // 10^16
    Bytes(0xC3, 0xAC, 0xC5, 0xEB, 0x78, 0x2D),  // 10^20
    Bytes(0xD0, 0xCD, 0xCE, 0x1B, 0xC2, 0x53),  // 10^24
    Bytes(0xDE, 0xF9, 0x78, 0x39, 0x3F, 0x01),  // 10^28
    Bytes(0xEB, 0x2B, 0xA8, 0xAD, 0xC5, 0x1D),  // 10^32
    Bytes(0xF8, 0xC9, 0x7B, 0xCE, 0x97, 0x40),  // 10^36
};

std::uint64_t real6::Significand() const { return SignificandOf(Load(*this)); }

real6 real6::FromParts(bool negative, int exponent, std::uint64_t significand) {
  return Store(((significand & kFractionMask) << 8) | (negative ? kSignBit : 0) |
               (static_cast<Word>(exponent) & 0xFF));
}

real6 Real6FromInteger(std::int32_t n) {
  if (n == 0) return real6{};
  const Word magnitude =
      n < 0 ? Word{0} - static_cast<Word>(static_cast<std::int64_t>(n)) : static_cast<Word>(n);
  // |n| as the top 32 bits of the significand with exponent 160, then normalised.
  const Word m = magnitude << 8;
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
  if (exponent < 128) return 0;
  if (exponent > 159) RunTimeErrorExit(207, where);
  // The lowest 8 bits of the significand play no part.
  const Word top = SignificandOf(w) >> 8;
  const unsigned shift = 160 - exponent;  // 1..32
  const Word half = (top >> (shift - 1)) & 1;
  const Word sum = (top >> shift) + half;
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
  if (n < -38 || n > 38) return false;
  const int magnitude = n < 0 ? -n : n;
  Word power = Load(PowersOfTen[static_cast<std::size_t>(magnitude / 4)]);
  for (int i = magnitude % 4; i > 0; --i) {
    if (!Times10Word(power, power)) return false;
  }
  Word r;
  const Fault fault = n >= 0 ? MultiplyWords(Load(a), power, r) : DivideWords(Load(a), power, r);
  if (fault != Fault::None) return false;
  result = Store(r);
  return true;
}

}  // namespace vortan
