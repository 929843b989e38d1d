#include "runtime/real6.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VORTAN_REAL6_AVX2 1
#endif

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

[[noreturn, gnu::cold, gnu::noinline]] void Fail(Fault fault, Where where) {
  RunTimeErrorExit(fault == Fault::DivisionByZero ? 200 : 205, where);
}

constexpr real6 Bytes(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3,
                      std::uint8_t b4, std::uint8_t b5) {
  return real6{{b0, b1, b2, b3, b4, b5}};
}

}  // namespace

// Each entry is the six-byte value nearest to its power of ten; up to 10^16 they are exact.
constexpr std::array<real6, 10> PowersOfTen = {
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

namespace {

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
    const real6& entry = PowersOfTen[static_cast<std::size_t>(n / 4)];
    Word power = 0;
    for (int i = 5; i >= 0; --i) power = (power << 8) | entry.bytes[static_cast<std::size_t>(i)];
    p.fits = true;
    for (int i = n % 4; i > 0 && p.fits; --i) p.fits = Times10Word(power, power);
    p.word = power;
    p.significand = SignificandOf(power);
    if (n > 0) p.reciprocal = static_cast<Word>((Wide{1} << 103) / p.significand);
  }
  return t;
}

constexpr std::array<ScaledPower, 39> kScaledPowers = MakeScaledPowers();

/// floor(numerator / p.significand) for a numerator below 2^80, by the reciprocal: the
/// estimate is the quotient or one less, and the remainder tells which.
inline Word DivideSignificand(Wide numerator, const ScaledPower& p) {
  Word q = static_cast<Word>(
      (static_cast<Wide>(static_cast<Word>(numerator >> 16)) * p.reciprocal) >> 87);
  const Wide remainder = numerator - static_cast<Wide>(q) * p.significand;
  q += remainder >= p.significand ? 1 : 0;
  return q;
}

/// DivideWords(a, p.word) for a power of ten 10^n with n >= 1.
inline Fault DivideWordsByPower(Word a, const ScaledPower& p, Word& out) {
  const int eb = static_cast<int>(ExponentOf(p.word));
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
  Word significand;
  if (ma >= p.significand) {
    significand = DivideSignificand(static_cast<Wide>(ma) << 39, p);
    ++exponent;
    if (exponent > 255) return Fault::Overflow;
  } else {
    significand = DivideSignificand(static_cast<Wide>(ma) << 40, p);
  }
  if (exponent == 0) {
    out = 0;
    return Fault::None;
  }
  out = Pack(static_cast<unsigned>(exponent), significand, a & kSignBit);
  return Fault::None;
}

}  // namespace

namespace {

/// Real6DecimalFixedPoint on the word form; a zero (exponent 0) gives 0 and leaves the
/// estimate as it is. The same steps as MultiplyWords or DivideWordsByPower, then
/// Times10Word, for the one case they meet here: y positive with its exponent well inside
/// 1..255, so that no overflow, underflow or zero needs a test; and no branches on the data
/// but the choice of multiplying or dividing.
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

bool Real6ScalePow10(real6 a, int n, real6& result) {
  if (n < -38 || n > 38) return false;
  const ScaledPower& power = kScaledPowers[static_cast<std::size_t>(n < 0 ? -n : n)];
  if (!power.fits) return false;
  Word r;
  const Fault fault = n >= 0 ? MultiplyWords(Load(a), power.word, r)
                             : DivideWordsByPower(Load(a), power, r);
  if (fault != Fault::None) return false;
  result = Store(r);
  return true;
}

// ---------------------------------------------------------------------------------------
// Sums of products. The combining step spends nearly all its arithmetic in chains of
// Real6Add(sum, Real6Multiply(factor, value)); here the chain runs on unpacked values, with
// every rule of those two operations (the operand order, the truncations, the pass-through
// of zero operands, underflow to zero, error 205) kept bit for bit.
//
// Unpacked, a value is a significand m (2^39 + fraction), an exponent e and a sign s (0 or
// all bits set); zero is m = 0, e = 0, s = 0, whatever bytes the zero had (a zero factor has
// the exponent kZeroExponent instead). That form makes the pass-through rules fall out of the
// general case:
// - a zero value, or a zero factor (which Real6Multiply passes through with its exponent 0),
//   gives a product with m = 0, which the sum then leaves out: Real6Add(sum, zero) is sum;
// - a zero sum has the smaller exponent (0), so the sum becomes the product unchanged;
// - an exponent difference of 40 or more shifts the smaller significand out entirely, which
//   leaves the larger operand unchanged, as Real6Add's own shortcut does.

namespace {

constexpr std::int64_t kMaxExponent = 255;
// The factor columns hold a zero factor with this exponent, far below any other, so that the
// product's exponent alone tells a zero product: it is then 0 or below.
constexpr std::int64_t kZeroExponent = -1024;

struct Unpacked {
  Word m = 0;
  std::int64_t e = 0;
  Word s = 0;
};

inline Unpacked Unpack(const real6& x) {
  const Word w = Load(x);
  if ((w & 0xFF) == 0) return {};
  return {SignificandOf(w), static_cast<std::int64_t>(w & 0xFF),
          (w & kSignBit) != 0 ? ~Word{0} : Word{0}};
}

inline Word PackUnpacked(Word m, std::int64_t e, Word s) {
  // A zero has m = 0, e = 0 and s = 0, so it packs into six zero bytes.
  return ((m & kFractionMask) << 8) | (s & kSignBit) | static_cast<Word>(e);
}

/// sum = Real6Add(sum, Real6Multiply(f, v)); false on overflow. The portable form; the vector
/// form below takes the same steps for four lanes at a time. Choices are made by masks: the
/// signs and exponents follow no pattern, and branches on them would be mispredicted.
inline bool MultiplyAddStep(Unpacked& sum, const Unpacked& f, const Unpacked& v) {
  auto mask = [](bool b) { return Word{0} - static_cast<Word>(b); };
  auto choose = [](Word m, Word a, Word b) { return (a & m) | (b & ~m); };
  // The product: exact, then truncated to 40 bits. Overflow is judged on the exponent
  // before normalisation; a zero operand keeps the exponent sum below 128.
  const std::int64_t e = f.e + v.e - 128;
  bool ok = e <= kMaxExponent;
  const Wide product = static_cast<Wide>(f.m) * v.m;
  const Word top = static_cast<Word>(product >> 79);
  const std::int64_t rawPe = e - 1 + static_cast<std::int64_t>(top);
  const Word productNonZero = mask(f.m != 0 && v.m != 0 && rawPe > 0);
  const Word pm = (static_cast<Word>(product >> 39) >> top) & productNonZero;
  const auto pe = static_cast<std::int64_t>(static_cast<Word>(rawPe) & productNonZero);
  const Word ps = (f.s ^ v.s) & productNonZero;

  // The sum; with equal exponents the product, the right operand, counts as the larger.
  const Word sumLarger = mask(sum.e > pe);
  const Word lm = choose(sumLarger, sum.m, pm);
  const Word sm = choose(sumLarger, pm, sum.m);
  const auto le = static_cast<std::int64_t>(
      choose(sumLarger, static_cast<Word>(sum.e), static_cast<Word>(pe)));
  const Word ls = choose(sumLarger, sum.s, ps);
  const auto shift = static_cast<Word>(le) - choose(sumLarger, static_cast<Word>(pe),
                                                    static_cast<Word>(sum.e));
  const Word aligned = (sm >> (shift & 63)) & mask(shift < 64);

  Word added = lm + aligned;
  const Word carry = added >> 40;
  added >>= carry;
  const std::int64_t addedE = le + static_cast<std::int64_t>(carry);

  const std::int64_t difference =
      static_cast<std::int64_t>(lm) - static_cast<std::int64_t>(aligned);
  const Word negative = mask(difference < 0);
  const Word magnitude = (static_cast<Word>(difference) ^ negative) - negative;
  const int left = std::countl_zero(magnitude) - 24;  // 40 for a zero difference
  const std::int64_t differenceE = le - left;
  const Word differenceKept = mask((magnitude != 0) & (differenceE > 0));

  const bool sameSign = sum.s == ps;
  ok = ok & (!sameSign | (addedE <= kMaxExponent));
  const Word same = mask(sameSign);
  sum.m = choose(same, added, (magnitude << (left & 63)) & differenceKept);
  sum.e = static_cast<std::int64_t>(
      choose(same, static_cast<Word>(addedE), static_cast<Word>(differenceE) & differenceKept));
  sum.s = choose(same, ls, (ls ^ negative) & differenceKept);
  return ok;
}

bool SumsPortable(const std::uint64_t (*words)[Real6FactorColumns::kMaxLanes / 4][3][4],
                  const real6* values, int terms, real6* sums, int lanes) {
  Unpacked v[Real6FactorColumns::kMaxTerms];
  for (int t = 0; t < terms; ++t) v[t] = Unpack(values[t]);
  bool ok = true;
  for (int lane = 0; lane < lanes; ++lane) {
    const int block = lane / 4, slot = lane % 4;
    Unpacked sum;
    for (int t = 0; t < terms; ++t) {
      const Unpacked f{words[t][block][0][slot],
                       static_cast<std::int64_t>(words[t][block][1][slot]),
                       words[t][block][2][slot]};
      ok &= MultiplyAddStep(sum, f, v[t]);
    }
    sums[lane] = Store(PackUnpacked(sum.m, sum.e, sum.s));
  }
  return ok;
}

bool allowVectorSums = true;

#ifdef VORTAN_REAL6_AVX2

#define VORTAN_AVX2 __attribute__((target("avx2")))

// The vector form keeps three more liberties, none of which changes a result:
// - a zero value too has the exponent kZeroExponent, so that a zero product is always the
//   smaller operand of the sum, whatever the sum;
// - a sum that is zero or underflows gets a zero significand, but its exponent and sign are
//   left as they come (a zero significand is a zero in every later step) and cleaned up once,
//   when the sum is packed;
// - overflow is judged once per chain, on the largest exponent it met.

struct VectorValue {
  __m256i m, high, eBias, s;  // significand, its bits 32 and up, exponent - 128, sign
};

struct VectorSum {
  __m256i m, e, s;
  __m256i largestExponent;  // in the low 32 bits of each lane
};

VORTAN_AVX2 inline __attribute__((always_inline)) __m256i Blend(__m256i a, __m256i b,
                                                                __m256i mask) {
  // The mask is all ones or all zeros in each 64-bit lane: its sign bit decides.
  return _mm256_castpd_si256(
      _mm256_blendv_pd(_mm256_castsi256_pd(a), _mm256_castsi256_pd(b), _mm256_castsi256_pd(mask)));
}

/// MultiplyAddStep on four lanes at once; the same value for all four.
VORTAN_AVX2 inline __attribute__((always_inline)) void MultiplyAddStep4(
    VectorSum& sum, const std::uint64_t (&f)[3][4], const VectorValue& v) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i fm = _mm256_load_si256(reinterpret_cast<const __m256i*>(f[0]));
  const __m256i fe = _mm256_load_si256(reinterpret_cast<const __m256i*>(f[1]));
  const __m256i fs = _mm256_load_si256(reinterpret_cast<const __m256i*>(f[2]));

  // The exact product of two 40-bit significands, as 32-bit halves: P / 2^32 in 64 bits is
  // all that the truncation to 40 bits needs.
  const __m256i fHigh = _mm256_srli_epi64(fm, 32);
  const __m256i low = _mm256_mul_epu32(fm, v.m);
  const __m256i middle =
      _mm256_add_epi64(_mm256_mul_epu32(fHigh, v.m), _mm256_mul_epu32(fm, v.high));
  const __m256i high = _mm256_mul_epu32(fHigh, v.high);
  const __m256i p32 = _mm256_add_epi64(_mm256_add_epi64(_mm256_slli_epi64(high, 32), middle),
                                       _mm256_srli_epi64(low, 32));
  const __m256i top = _mm256_srli_epi64(p32, 47);
  const __m256i e = _mm256_add_epi64(fe, v.eBias);  // overflow above 255
  const __m256i pe = _mm256_add_epi64(_mm256_sub_epi64(e, _mm256_set1_epi64x(1)), top);
  const __m256i pm = _mm256_and_si256(
      _mm256_srlv_epi64(p32, _mm256_add_epi64(top, _mm256_set1_epi64x(7))),
      _mm256_cmpgt_epi64(pe, zero));  // zero when the product is
  const __m256i ps = _mm256_xor_si256(fs, v.s);

  // The sum; with equal exponents the product, the right operand, counts as the larger.
  const __m256i sumLarger = _mm256_cmpgt_epi64(sum.e, pe);
  const __m256i lm = Blend(pm, sum.m, sumLarger);
  const __m256i sm = Blend(sum.m, pm, sumLarger);
  const __m256i le = Blend(pe, sum.e, sumLarger);
  const __m256i ls = Blend(ps, sum.s, sumLarger);
  const __m256i shift = Blend(_mm256_sub_epi64(pe, sum.e), _mm256_sub_epi64(sum.e, pe), sumLarger);
  const __m256i aligned = _mm256_srlv_epi64(sm, shift);  // counts of 64 and more give 0
  // Different signs subtract; a difference below zero (equal exponents only) is negated and
  // takes the smaller operand's sign.
  const __m256i signsDiffer = _mm256_xor_si256(sum.s, ps);
  const __m256i t = _mm256_add_epi64(
      lm, _mm256_sub_epi64(_mm256_xor_si256(aligned, signsDiffer), signsDiffer));
  const __m256i negative = _mm256_cmpgt_epi64(zero, t);
  const __m256i magnitude = _mm256_sub_epi64(_mm256_xor_si256(t, negative), negative);
  // Normalising: the leading bit's position from the magnitude as a double (exact below
  // 2^52) gives the shift: left for a difference, one right for a carry out of 40 bits
  // (halving it, truncating), and a huge one for zero, whose exponent then falls below 0.
  const __m256i twoTo52 = _mm256_set1_epi64x(0x4330000000000000);
  const __m256i biased = _mm256_srli_epi64(
      _mm256_castpd_si256(_mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(magnitude, twoTo52)),
                                        _mm256_castsi256_pd(twoTo52))),
      52);
  const __m256i left = _mm256_sub_epi64(_mm256_set1_epi64x(1023 + 39), biased);
  const __m256i right = _mm256_sub_epi64(biased, _mm256_set1_epi64x(1023 + 39));
  const __m256i m = _mm256_or_si256(_mm256_sllv_epi64(magnitude, left),
                                    _mm256_srlv_epi64(magnitude, right));
  sum.e = _mm256_sub_epi64(le, left);
  sum.m = _mm256_and_si256(m, _mm256_cmpgt_epi64(sum.e, zero));  // underflow: zero
  sum.s = _mm256_xor_si256(ls, negative);
  sum.largestExponent = _mm256_max_epi32(sum.largestExponent, _mm256_max_epi32(e, sum.e));
}

/// Packs a block's sums into sums[0..count-1]; with room past them (another block follows
/// in the same row), each goes out as one eight-byte store that the next one overlaps.
VORTAN_AVX2 inline void StoreSums(const VectorSum& sum, real6* sums, int count, bool roomAfter) {
  const __m256i nonZero = _mm256_cmpgt_epi64(sum.m, _mm256_setzero_si256());
  const __m256i fraction = _mm256_set1_epi64x(static_cast<long long>(kFractionMask));
  const __m256i sign = _mm256_set1_epi64x(static_cast<long long>(kSignBit));
  const __m256i w = _mm256_and_si256(
      _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi64(_mm256_and_si256(sum.m, fraction), 8),
                                      _mm256_and_si256(sum.e, _mm256_set1_epi64x(0xFF))),
                      _mm256_and_si256(sum.s, sign)),
      nonZero);
  alignas(32) std::uint64_t words[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(words), w);
  static_assert(sizeof(real6) == 6);
  auto* bytes = reinterpret_cast<unsigned char*>(sums);
  if (roomAfter && count == 4 && std::endian::native == std::endian::little) {
    for (int i = 0; i < 4; ++i) std::memcpy(bytes + 6 * i, &words[i], 8);
  } else {
    for (int i = 0; i < count; ++i) sums[i] = Store(words[i]);
  }
}

/// Whether a lane's largest exponent passed 255; lanes past the last one do not count.
VORTAN_AVX2 inline bool Overflowed(const VectorSum& sum, int usedLanes) {
  const __m256i over = _mm256_cmpgt_epi32(sum.largestExponent, _mm256_set1_epi32(255));
  // The low half of each 64-bit lane holds its exponent: bits 0, 8, 16, 24 of the mask.
  const unsigned mask = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(over)));
  const unsigned lanes = usedLanes >= 4 ? 0x55u : (0x55u & ((1u << (2 * usedLanes)) - 1));
  return (mask & lanes) != 0;
}

VORTAN_AVX2 bool SumsAvx2(const std::uint64_t (*words)[Real6FactorColumns::kMaxLanes / 4][3][4],
                          const real6* values, int terms, real6* sums, int lanes) {
  VectorValue v[Real6FactorColumns::kMaxTerms];
  for (int t = 0; t < terms; ++t) {
    const Unpacked u = Unpack(values[t]);
    v[t] = {_mm256_set1_epi64x(static_cast<long long>(u.m)),
            _mm256_set1_epi64x(static_cast<long long>(u.m >> 32)),
            _mm256_set1_epi64x((u.e == 0 ? kZeroExponent : u.e) - 128),
            _mm256_set1_epi64x(static_cast<long long>(u.s))};
  }
  const int blocks = (lanes + 3) / 4;
  auto used = [&](int block) { return lanes - 4 * block; };
  const VectorSum start{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
                        _mm256_setzero_si256()};
  bool overflow = false;
  // Two blocks at a time: their chains are independent, so one fills the other's latency.
  int block = 0;
  for (; block + 1 < blocks; block += 2) {
    VectorSum a = start, b = start;
    for (int t = 0; t < terms; ++t) {
      MultiplyAddStep4(a, words[t][block], v[t]);
      MultiplyAddStep4(b, words[t][block + 1], v[t]);
    }
    StoreSums(a, sums + 4 * block, 4, true);
    StoreSums(b, sums + 4 * block + 4, used(block + 1) < 4 ? used(block + 1) : 4,
              block + 2 < blocks);
    overflow |= Overflowed(a, used(block)) || Overflowed(b, used(block + 1));
  }
  if (block < blocks) {
    VectorSum a = start;
    for (int t = 0; t < terms; ++t) MultiplyAddStep4(a, words[t][block], v[t]);
    StoreSums(a, sums + 4 * block, used(block), false);
    overflow |= Overflowed(a, used(block));
  }
  return !overflow;
}

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

#endif

}  // namespace

void Real6FactorColumns::Set(int term, int lane, real6 factor) {
  const Unpacked u = Unpack(factor);
  auto& block = words_[term][lane / 4];
  block[0][lane % 4] = u.m;
  block[1][lane % 4] = static_cast<Word>(u.e == 0 ? kZeroExponent : u.e);
  block[2][lane % 4] = u.s;
}

bool Real6TrySumsOfProducts(const Real6FactorColumns& factors, const real6* values, int terms,
                            real6* sums, int lanes) {
#ifdef VORTAN_REAL6_AVX2
  if (allowVectorSums && HasAvx2()) return SumsAvx2(factors.words_, values, terms, sums, lanes);
#endif
  return SumsPortable(factors.words_, values, terms, sums, lanes);
}

void Real6SumsOfProducts(const Real6FactorColumns& factors, const real6* values, int terms,
                         real6* sums, int lanes, Where where) {
  if (!Real6TrySumsOfProducts(factors, values, terms, sums, lanes)) [[unlikely]]
    Fail(Fault::Overflow, where);
}

void Real6AllowVectorSumsForTesting(bool allow) { allowVectorSums = allow; }

}  // namespace vortan
