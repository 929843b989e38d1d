#include "runtime/real6_sums.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define VORTAN_REAL6_AVX2 1
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "runtime/io_result.h"
#include "runtime/real6_words.h"

namespace vortan {

using namespace real6_words;

// The chain runs on unpacked values, with every rule of Real6Add and Real6Multiply (the
// operand order, the truncations, the pass-through of zero operands, underflow to zero,
// error 205) kept bit for bit.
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

// ---------------------------------------------------------------------------------------
// The floating form: the same chain on doubles, for chains that stay well inside the range
// of six-byte reals, which is nearly every chain the combining meets. A six-byte real is a
// double exactly (40 significant bits), and the processor rounds toward zero meanwhile:
// - the product f x v, truncated to 53 bits, truncates to the same 40 bits as the exact
//   product does (the 40-bit steps lie on the 53-bit ones), and the sum below truncates it;
// - Real6Add keeps the operand of the larger exponent, k, whole and truncates the other one
//   to the larger one's last bit, u = 2^(k - 39), before it adds or subtracts; truncating
//   both to u changes only the smaller one. x truncated to u is (x + c) - c with c = 2^(k +
//   13) of x's sign: x + c lies where the doubles are u apart, and rounding toward zero drops
//   what is below u. The two truncated operands and their sum are multiples of u below 2^(k +
//   2): the sum is exact, with 41 bits after a carry;
// - Real6Add then truncates a carry to 40 bits. The sum is left with its 41 bits here: the
//   next step truncates it to the same 40 bits whichever operand is the larger (truncating
//   to a bit and then to a higher bit is truncating to the higher bit), and so does packing.
// - zeros: a zero operand gives a zero product, which leaves the sum as it is; a zero sum
//   becomes the product; sums that cancel are +0.
// The chain stays clear of overflow and underflow when every product of non-zero operands has
// exponent bytes adding up to 171 ... 378: each product then lies between 2^-87 and 2^122, no
// sum of 20 of them reaches 2^127, and a sum that loses its leading bits keeps at least the
// last bit of an operand of at least 2^-87. Other chains take the integer forms.

constexpr int kLowestExponentSum = 171;
constexpr int kHighestExponentSum = 378;
// Exponent byte e of a six-byte real is exponent field e + 894 of the same double.
constexpr std::int64_t kDoubleExponentOffset = 894;

inline double ToDouble(const real6& x) {
  const Word w = Load(x);
  const Word e = w & 0xFF;
  if (e == 0) return 0.0;
  const Word bits = ((w & kSignBit) << 16) | ((e + kDoubleExponentOffset) << 52) |
                    (((w >> 8) & kFractionMask) << 13);
  return std::bit_cast<double>(bits);
}

/// One step of the chain on four lanes: sum + p, both truncated to the larger one's last bit.
VORTAN_AVX2 inline __attribute__((always_inline)) __m256d FloatingStep(__m256d sum, __m256d p) {
  const __m256d magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256i exponentField = _mm256_set1_epi64x(0x7FF0000000000000);
  const __m256i thirteen = _mm256_set1_epi64x(std::int64_t{13} << 52);
  const __m256d larger =
      _mm256_max_pd(_mm256_and_pd(sum, magnitude), _mm256_and_pd(p, magnitude));
  // c = 2^(k + 13) for the larger operand's 2^k.
  const __m256d c = _mm256_castsi256_pd(_mm256_add_epi64(
      _mm256_and_si256(_mm256_castpd_si256(larger), exponentField), thirteen));
  const __m256d cSum = _mm256_or_pd(c, _mm256_and_pd(sum, sign));
  const __m256d cProduct = _mm256_or_pd(c, _mm256_and_pd(p, sign));
  return _mm256_add_pd(_mm256_sub_pd(_mm256_add_pd(sum, cSum), cSum),
                       _mm256_sub_pd(_mm256_add_pd(p, cProduct), cProduct));
}

/// Four lanes' sums of the steps above: the loop keeps kBlocks blocks of four lanes in
/// registers, so that their chains of latency overlap.
template <int kBlocks>
VORTAN_AVX2 inline __attribute__((always_inline)) void FloatingBlocks(
    const double (*factors)[Real6FactorColumns::kMaxLanes], const double* values, int terms,
    int firstLane, __m256d* out) {
  __m256d sum[kBlocks];
  for (int b = 0; b < kBlocks; ++b) sum[b] = _mm256_setzero_pd();
  for (int t = 0; t < terms; ++t) {
    const __m256d v = _mm256_broadcast_sd(values + t);
    // Unrolled, so that the sums stay in registers.
#pragma GCC unroll 8
    for (int b = 0; b < kBlocks; ++b)
      sum[b] = FloatingStep(
          sum[b], _mm256_mul_pd(_mm256_load_pd(factors[t] + firstLane + 4 * b), v));
  }
  for (int b = 0; b < kBlocks; ++b) out[b] = sum[b];
}

/// Four sums as six-byte reals, truncated to 40 bits, in the low six bytes of each lane.
VORTAN_AVX2 inline __attribute__((always_inline)) __m256i PackFloating(__m256d sum) {
  const __m256i bits =
      _mm256_and_si256(_mm256_castpd_si256(sum), _mm256_set1_epi64x(~std::int64_t{0x1FFF}));
  const __m256i nonZero = _mm256_cmpgt_epi64(
      _mm256_and_si256(bits, _mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF)), _mm256_setzero_si256());
  const __m256i exponent = _mm256_sub_epi64(
      _mm256_and_si256(_mm256_srli_epi64(bits, 52), _mm256_set1_epi64x(0x7FF)),
      _mm256_set1_epi64x(kDoubleExponentOffset));
  const __m256i fraction = _mm256_and_si256(
      _mm256_srli_epi64(bits, 5), _mm256_set1_epi64x(static_cast<long long>(kFractionMask << 8)));
  const __m256i signBit = _mm256_and_si256(_mm256_srli_epi64(bits, 16),
                                           _mm256_set1_epi64x(static_cast<long long>(kSignBit)));
  return _mm256_and_si256(_mm256_or_si256(_mm256_or_si256(exponent, fraction), signBit),
                          nonZero);
}

/// Packs four sums into six-byte reals, truncated to 40 bits; as StoreSums.
VORTAN_AVX2 inline void StoreFloatingSums(__m256d sum, real6* sums, int count, bool roomAfter) {
  alignas(32) std::uint64_t words[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(words), PackFloating(sum));
  auto* bytes = reinterpret_cast<unsigned char*>(sums);
  if (roomAfter && count == 4 && std::endian::native == std::endian::little) {
    for (int i = 0; i < 4; ++i) std::memcpy(bytes + 6 * i, &words[i], 8);
  } else {
    for (int i = 0; i < count; ++i) sums[i] = Store(words[i]);
  }
}

/// The floating form's arithmetic, while the processor rounds toward zero: kept out of line
/// so that none of it can be moved to either side of the change of rounding.
VORTAN_AVX2 __attribute__((noinline)) void FloatingSums(
    const double (*factors)[Real6FactorColumns::kMaxLanes], const double* values, int terms,
    real6* sums, int lanes) {
  const int blocks = (lanes + 3) / 4;
  __m256d out[5];
  for (int block = 0; block < blocks;) {
    // Four blocks at a time, and the last five together, so that no block's chain runs alone
    // (50 lanes make 13 blocks: 4, 4 and 5).
    const int left = blocks - block;
    const int n = left <= 5 ? left : 4;
    switch (n) {
      case 5: FloatingBlocks<5>(factors, values, terms, 4 * block, out); break;
      case 4: FloatingBlocks<4>(factors, values, terms, 4 * block, out); break;
      case 3: FloatingBlocks<3>(factors, values, terms, 4 * block, out); break;
      case 2: FloatingBlocks<2>(factors, values, terms, 4 * block, out); break;
      default: FloatingBlocks<1>(factors, values, terms, 4 * block, out); break;
    }
    for (int b = 0; b < n; ++b, ++block) {
      const int used = lanes - 4 * block < 4 ? lanes - 4 * block : 4;
      StoreFloatingSums(out[b], sums + 4 * block, used, block + 1 < blocks);
    }
  }
}

// The same chains eight lanes to a vector, where the processor has the 512-bit instructions:
// the same operations in the same order on each lane, so the same bytes.
// (The masked forms of some instructions, with every lane taken, keep GCC 12 from warning of
// the undefined vector its plain forms start from.)
#define VORTAN_AVX512 __attribute__((target("avx2,avx512f,avx512dq,avx512bw,avx512vbmi")))

bool HasAvx512() {
  static const bool has =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
  return has;
}

/// FloatingStep on eight lanes.
VORTAN_AVX512 inline __attribute__((always_inline)) __m512d FloatingStep8(__m512d sum,
                                                                           __m512d p) {
  const __m512d magnitude = _mm512_castsi512_pd(_mm512_set1_epi64(0x7FFFFFFFFFFFFFFF));
  const __m512d sign = _mm512_set1_pd(-0.0);
  const __m512i exponentField = _mm512_set1_epi64(0x7FF0000000000000);
  const __m512i thirteen = _mm512_set1_epi64(std::int64_t{13} << 52);
  const __m512d larger =
      _mm512_maskz_max_pd(0xFF, _mm512_and_pd(sum, magnitude), _mm512_and_pd(p, magnitude));
  const __m512d c = _mm512_castsi512_pd(_mm512_add_epi64(
      _mm512_and_si512(_mm512_castpd_si512(larger), exponentField), thirteen));
  const __m512d cSum = _mm512_or_pd(c, _mm512_and_pd(sum, sign));
  const __m512d cProduct = _mm512_or_pd(c, _mm512_and_pd(p, sign));
  return _mm512_add_pd(_mm512_sub_pd(_mm512_add_pd(sum, cSum), cSum),
                       _mm512_sub_pd(_mm512_add_pd(p, cProduct), cProduct));
}

/// FloatingBlocks with kBlocks blocks of eight lanes.
template <int kBlocks>
VORTAN_AVX512 inline __attribute__((always_inline)) void FloatingBlocks8(
    const double (*factors)[Real6FactorColumns::kMaxLanes], const double* values, int terms,
    __m512d* out) {
  __m512d sum[kBlocks];
  for (int b = 0; b < kBlocks; ++b) sum[b] = _mm512_setzero_pd();
  for (int t = 0; t < terms; ++t) {
    const __m512d v = _mm512_set1_pd(values[t]);
    // Unrolled, so that the sums stay in registers.
#pragma GCC unroll 8
    for (int b = 0; b < kBlocks; ++b)
      sum[b] = FloatingStep8(sum[b], _mm512_mul_pd(_mm512_loadu_pd(factors[t] + 8 * b), v));
  }
  for (int b = 0; b < kBlocks; ++b) out[b] = sum[b];
}

/// PackFloating on eight lanes.
VORTAN_AVX512 inline __attribute__((always_inline)) __m512i PackFloating8(__m512d sum) {
  const __m512i bits =
      _mm512_and_si512(_mm512_castpd_si512(sum), _mm512_set1_epi64(~std::int64_t{0x1FFF}));
  const __mmask8 nonZero = _mm512_test_epi64_mask(bits, _mm512_set1_epi64(0x7FFFFFFFFFFFFFFF));
  const __m512i exponent = _mm512_sub_epi64(
      _mm512_and_si512(_mm512_maskz_srli_epi64(0xFF, bits, 52), _mm512_set1_epi64(0x7FF)),
      _mm512_set1_epi64(kDoubleExponentOffset));
  const __m512i fraction =
      _mm512_and_si512(_mm512_maskz_srli_epi64(0xFF, bits, 5),
                       _mm512_set1_epi64(static_cast<long long>(kFractionMask << 8)));
  const __m512i signBit = _mm512_and_si512(_mm512_maskz_srli_epi64(0xFF, bits, 16),
                                           _mm512_set1_epi64(static_cast<long long>(kSignBit)));
  return _mm512_maskz_mov_epi64(
      nonZero, _mm512_or_si512(_mm512_or_si512(exponent, fraction), signBit));
}

/// FloatingSums eight lanes to a vector, every block's chain at once (at most eight).
VORTAN_AVX512 __attribute__((noinline)) void FloatingSums8(
    const double (*factors)[Real6FactorColumns::kMaxLanes], const double* values, int terms,
    real6* sums, int lanes) {
  const int blocks = (lanes + 7) / 8;
  __m512d out[8];
  switch (blocks) {
    case 8: FloatingBlocks8<8>(factors, values, terms, out); break;
    case 7: FloatingBlocks8<7>(factors, values, terms, out); break;
    case 6: FloatingBlocks8<6>(factors, values, terms, out); break;
    case 5: FloatingBlocks8<5>(factors, values, terms, out); break;
    case 4: FloatingBlocks8<4>(factors, values, terms, out); break;
    case 3: FloatingBlocks8<3>(factors, values, terms, out); break;
    case 2: FloatingBlocks8<2>(factors, values, terms, out); break;
    default: FloatingBlocks8<1>(factors, values, terms, out); break;
  }
  // Each lane's six bytes one after the other, stored in one go: as many bytes as there are
  // sums, nothing beyond them.
  alignas(64) static const std::uint8_t kSix[64] = {
      0,  1,  2,  3,  4,  5,  8,  9,  10, 11, 12, 13, 16, 17, 18, 19, 20, 21, 24, 25, 26, 27,
      28, 29, 32, 33, 34, 35, 36, 37, 40, 41, 42, 43, 44, 45, 48, 49, 50, 51, 52, 53, 56, 57,
      58, 59, 60, 61, 0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0};
  static_assert(std::endian::native == std::endian::little);
  const __m512i six = _mm512_load_si512(kSix);
  for (int b = 0; b < blocks; ++b) {
    const int used = lanes - 8 * b < 8 ? lanes - 8 * b : 8;
    const __m512i packed = _mm512_maskz_permutexvar_epi8(~0ull, six, PackFloating8(out[b]));
    _mm512_mask_storeu_epi8(sums + 8 * b, (std::uint64_t{1} << (6 * used)) - 1, packed);
  }
}

/// The floating form's sums of a chain, on eight lanes a vector where wide, else on four.
VORTAN_AVX2 inline void FloatingSumsOf(bool wide,
                                       const double (*factors)[Real6FactorColumns::kMaxLanes],
                                       const double* values, int terms, real6* sums, int lanes) {
  if (wide)
    FloatingSums8(factors, values, terms, sums, lanes);
  else
    FloatingSums(factors, values, terms, sums, lanes);
}

/// The floating form's sums with the processor rounding toward zero, and the rounding put
/// back after; on eight lanes a vector where wide.
VORTAN_AVX2 void FloatingSumsTowardZero(bool wide,
                                        const double (*factors)[Real6FactorColumns::kMaxLanes],
                                        const double* values, int terms, real6* sums,
                                        int lanes) {
  const unsigned saved = _mm_getcsr();
  _mm_setcsr((saved & ~0x6000u) | 0x6000u);  // rounding control: toward zero
  FloatingSumsOf(wide, factors, values, terms, sums, lanes);
  _mm_setcsr(saved);
}

// Rows formed together. With few lanes a row's chains are too few to fill the processor and
// its vectors' lanes, so a vector holds the same lane of four rows instead: the factor is the
// same for all four, the values are the rows' own, taken from where they lie and made
// doubles (and checked against the floating range) in the loop, in the time the chains'
// latency leaves free. A row found outside the range is formed again in the integer form.
constexpr int kRowsAtOnce = 64;
constexpr int kLanesAcrossRows = 16;  // fewer lanes than this: the rows share the vectors

/// Four rows' values of one term as doubles; ok is cleared in the lanes whose value's
/// product with a factor of the term may leave the floating range: a value not zero whose
/// exponent byte lies outside from .. to.
VORTAN_AVX2 inline __attribute__((always_inline)) __m256d GatherDoubles(
    const unsigned char* base, __m256i offsets, __m256i present, __m256i from, __m256i to,
    __m256i& ok) {
  // Four loads and two inserts cost less than a gather; the rows past the last have offset 0.
  alignas(32) long long at[4];
  _mm256_store_si256(reinterpret_cast<__m256i*>(at), offsets);
  long long w[4];
  for (int i = 0; i < 4; ++i) std::memcpy(&w[i], base + at[i], 8);
  const __m256i word = _mm256_and_si256(
      _mm256_set_m128i(_mm_set_epi64x(w[3], w[2]), _mm_set_epi64x(w[1], w[0])), present);
  const __m256i e = _mm256_and_si256(word, _mm256_set1_epi64x(0xFF));
  const __m256i isZero = _mm256_cmpeq_epi64(e, _mm256_setzero_si256());
  const __m256i bits = _mm256_or_si256(
      _mm256_or_si256(
          _mm256_slli_epi64(
              _mm256_and_si256(word, _mm256_set1_epi64x(static_cast<long long>(kSignBit))), 16),
          _mm256_slli_epi64(_mm256_add_epi64(e, _mm256_set1_epi64x(kDoubleExponentOffset)), 52)),
      _mm256_slli_epi64(
          _mm256_and_si256(_mm256_srli_epi64(word, 8),
                           _mm256_set1_epi64x(static_cast<long long>(kFractionMask))),
          13));
  const __m256i outside = _mm256_or_si256(_mm256_cmpgt_epi64(from, e), _mm256_cmpgt_epi64(e, to));
  ok = _mm256_andnot_si256(_mm256_andnot_si256(isZero, outside), ok);
  return _mm256_castsi256_pd(_mm256_andnot_si256(isZero, bits));
}

/// Four rows' sums at one lane each for kChains (quad of rows, lane) pairs at once.
template <int kChains>
VORTAN_AVX2 inline __attribute__((always_inline)) void FloatingRowChains(
    const double (*factors)[Real6FactorColumns::kMaxLanes], const Real6Rows& rows,
    const std::int64_t* offsets, const std::int16_t* lowest, const std::int16_t* highest,
    int count, const int* quad, const int* lane, int terms, __m256d* out, __m256i* ok) {
  __m256d sum[kChains];
  __m256i offset[kChains], present[kChains];
  for (int k = 0; k < kChains; ++k) {
    sum[k] = _mm256_setzero_pd();
    ok[k] = _mm256_set1_epi64x(-1);
    const int first = 4 * quad[k];
    present[k] = _mm256_cmpgt_epi64(_mm256_set1_epi64x(count - first),
                                    _mm256_set_epi64x(3, 2, 1, 0));
    alignas(32) long long o[4];
    for (int i = 0; i < 4; ++i) o[i] = first + i < count ? offsets[first + i] : 0;
    offset[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(o));
  }
  for (int t = 0; t < terms; ++t) {
    // e + lowest >= kLowestExponentSum and e + highest <= kHighestExponentSum.
    const __m256i low = _mm256_set1_epi64x(kLowestExponentSum - lowest[t]);
    const __m256i high = _mm256_set1_epi64x(kHighestExponentSum - highest[t]);
    __m256d v = _mm256_setzero_pd();
#pragma GCC unroll 8
    for (int k = 0; k < kChains; ++k) {
      // Chains of the same rows (the same quad as the chain before) share its values.
      if (k == 0 || quad[k] != quad[k - 1])
        v = GatherDoubles(rows.termBase[t], offset[k], present[k], low, high, ok[k]);
      sum[k] = FloatingStep(sum[k],
                            _mm256_mul_pd(_mm256_broadcast_sd(factors[t] + lane[k]), v));
    }
  }
  for (int k = 1; k < kChains; ++k)
    if (quad[k] == quad[k - 1]) ok[k] = ok[k - 1];
  for (int k = 0; k < kChains; ++k) out[k] = sum[k];
}

/// The floating arithmetic of rows 0 .. count - 1 (at offsets) at lanes 0 .. lanes - 1, each
/// row's sums to sums + row * stride, and whether each row stays inside the floating range;
/// out of line, as FloatingSums.
VORTAN_AVX2 __attribute__((noinline)) void FloatingRowsAcross(
    const double (*factors)[Real6FactorColumns::kMaxLanes], const Real6Rows& rows,
    const std::int64_t* offsets, const std::int16_t* lowest, const std::int16_t* highest,
    int count, int terms, real6* sums, std::ptrdiff_t stride, int lanes, bool* inRange) {
  const int chains = (count + 3) / 4 * lanes;
  __m256d out[8];
  __m256i ok[8];
  int quad[8], lane[8];
  // With one lane every chain loads its own values, and eight chains at a time keep more of
  // those loads in flight.
  const int most = lanes == 1 ? 8 : 4;
  for (int chain = 0; chain < chains;) {
    // Four chains at a time (eight with one lane), and the last ones together if they are
    // one more, as in FloatingSums.
    const int left = chains - chain;
    const int n = left <= most + 1 ? std::min(left, 8) : most;
    for (int k = 0; k < n; ++k) {
      quad[k] = (chain + k) / lanes;
      lane[k] = (chain + k) % lanes;
    }
    switch (n) {
      case 8: FloatingRowChains<8>(factors, rows, offsets, lowest, highest, count, quad, lane, terms, out, ok); break;
      case 7: FloatingRowChains<7>(factors, rows, offsets, lowest, highest, count, quad, lane, terms, out, ok); break;
      case 6: FloatingRowChains<6>(factors, rows, offsets, lowest, highest, count, quad, lane, terms, out, ok); break;
      case 5: FloatingRowChains<5>(factors, rows, offsets, lowest, highest, count, quad, lane, terms, out, ok); break;
      case 4: FloatingRowChains<4>(factors, rows, offsets, lowest, highest, count, quad, lane, terms, out, ok); break;
      case 3: FloatingRowChains<3>(factors, rows, offsets, lowest, highest, count, quad, lane, terms, out, ok); break;
      case 2: FloatingRowChains<2>(factors, rows, offsets, lowest, highest, count, quad, lane, terms, out, ok); break;
      default: FloatingRowChains<1>(factors, rows, offsets, lowest, highest, count, quad, lane, terms, out, ok); break;
    }
    for (int k = 0; k < n; ++k) {
      alignas(32) std::uint64_t words[4];
      alignas(32) long long rowOk[4];
      _mm256_store_si256(reinterpret_cast<__m256i*>(words), PackFloating(out[k]));
      _mm256_store_si256(reinterpret_cast<__m256i*>(rowOk), ok[k]);
      for (int i = 0; i < 4 && 4 * quad[k] + i < count; ++i) {
        sums[(4 * quad[k] + i) * stride + lane[k]] = Store(words[i]);
        inRange[4 * quad[k] + i] = rowOk[i] != 0;
      }
    }
    chain += n;
  }
}

/// Eight six-byte reals (in the low six bytes of each word; the words not present are taken
/// as zero) as doubles; ok is cleared in the lanes whose value's product with a factor may
/// leave the floating range: a value not zero whose exponent byte lies outside from .. to.
VORTAN_AVX512 inline __attribute__((always_inline)) __m512d WordsAsDoubles8(
    __m512i word, __mmask8 present, __m512i from, __m512i to, __mmask8& ok) {
  const __m512i e = _mm512_maskz_and_epi64(present, word, _mm512_set1_epi64(0xFF));
  const __mmask8 notZero = _mm512_test_epi64_mask(e, e);
  const __m512i bits = _mm512_or_si512(
      _mm512_or_si512(
          _mm512_maskz_slli_epi64(
              0xFF, _mm512_and_si512(word, _mm512_set1_epi64(static_cast<long long>(kSignBit))),
              16),
          _mm512_maskz_slli_epi64(
              0xFF, _mm512_add_epi64(e, _mm512_set1_epi64(kDoubleExponentOffset)), 52)),
      _mm512_maskz_slli_epi64(
          0xFF,
          _mm512_and_si512(_mm512_maskz_srli_epi64(0xFF, word, 8),
                           _mm512_set1_epi64(static_cast<long long>(kFractionMask))),
          13));
  const __mmask8 outside = static_cast<__mmask8>(_mm512_cmpgt_epi64_mask(from, e) |
                                                 _mm512_cmpgt_epi64_mask(e, to));
  ok = static_cast<__mmask8>(ok & ~(notZero & outside));
  return _mm512_castsi512_pd(_mm512_maskz_mov_epi64(notZero, bits));
}

/// GatherDoubles for eight rows (present: the rows that are there; the others read offset 0).
/// Eight loads cost less than the processor's gather here.
VORTAN_AVX512 inline __attribute__((always_inline)) __m512d GatherDoubles8(
    const unsigned char* base, const long long* at, __mmask8 present, __m512i from, __m512i to,
    __mmask8& ok) {
  long long w[8];
  for (int i = 0; i < 8; ++i) std::memcpy(&w[i], base + at[i], 8);
  return WordsAsDoubles8(_mm512_set_epi64(w[7], w[6], w[5], w[4], w[3], w[2], w[1], w[0]),
                         present, from, to, ok);
}

/// For rows first .. first + count - 1, each row's values as doubles, eight terms at a time,
/// and whether the row stays inside the floating range (as RowsAvx2 finds it one by one).
VORTAN_AVX512 __attribute__((noinline)) void RowDoubles8(
    const Real6Rows& rows, int first, int count, int terms, const std::int16_t* lowest,
    const std::int16_t* highest, double (*doubles)[Real6FactorColumns::kMaxTerms],
    bool* inRange) {
  constexpr int kGroups = (Real6FactorColumns::kMaxTerms + 7) / 8;
  const int groups = (terms + 7) / 8;
  __m512i from[kGroups], to[kGroups];
  __mmask8 used[kGroups];
  for (int g = 0; g < groups; ++g) {
    alignas(64) long long low[8] = {}, high[8] = {};
    const int here = std::min(8, terms - 8 * g);
    for (int i = 0; i < here; ++i) {
      low[i] = kLowestExponentSum - lowest[8 * g + i];
      high[i] = kHighestExponentSum - highest[8 * g + i];
    }
    from[g] = _mm512_load_si512(low);
    to[g] = _mm512_load_si512(high);
    used[g] = static_cast<__mmask8>((1u << here) - 1);
  }
  for (int r = 0; r < count; ++r) {
    const std::int64_t at = rows.rowOffset[first + r];
    bool ok = true;
    for (int g = 0; g < groups; ++g) {
      long long w[8] = {};
      for (int i = 0; i < 8; ++i)
        if ((used[g] >> i) & 1) std::memcpy(&w[i], rows.termBase[8 * g + i] + at, 8);
      __mmask8 rowOk = 0xFF;
      const __m512d d =
          WordsAsDoubles8(_mm512_set_epi64(w[7], w[6], w[5], w[4], w[3], w[2], w[1], w[0]),
                          used[g], from[g], to[g], rowOk);
      _mm512_mask_storeu_pd(doubles[r] + 8 * g, used[g], d);
      ok &= (rowOk & used[g]) == used[g];
    }
    inRange[r] = ok;
  }
}

/// FloatingRowChains with eight rows a vector: kChains (octet of rows, lane) pairs at once.
template <int kChains>
VORTAN_AVX512 inline __attribute__((always_inline)) void FloatingRowChains8(
    const double (*factors)[Real6FactorColumns::kMaxLanes], const Real6Rows& rows,
    const std::int64_t* offsets, const std::int16_t* lowest, const std::int16_t* highest,
    int count, const int* octet, const int* lane, int terms, __m512d* out, __mmask8* ok) {
  __m512d sum[kChains];
  __mmask8 present[kChains];
  long long at[kChains][8];
  for (int k = 0; k < kChains; ++k) {
    sum[k] = _mm512_setzero_pd();
    ok[k] = 0xFF;
    const int first = 8 * octet[k];
    const int here = std::min(8, count - first);
    present[k] = static_cast<__mmask8>((1u << here) - 1);
    for (int i = 0; i < 8; ++i) at[k][i] = i < here ? offsets[first + i] : 0;
  }
  for (int t = 0; t < terms; ++t) {
    const __m512i low = _mm512_set1_epi64(kLowestExponentSum - lowest[t]);
    const __m512i high = _mm512_set1_epi64(kHighestExponentSum - highest[t]);
    __m512d v = _mm512_setzero_pd();
#pragma GCC unroll 8
    for (int k = 0; k < kChains; ++k) {
      if (k == 0 || octet[k] != octet[k - 1])
        v = GatherDoubles8(rows.termBase[t], at[k], present[k], low, high, ok[k]);
      sum[k] = FloatingStep8(sum[k], _mm512_mul_pd(_mm512_set1_pd(factors[t][lane[k]]), v));
    }
  }
  for (int k = 1; k < kChains; ++k)
    if (octet[k] == octet[k - 1]) ok[k] = ok[k - 1];
  for (int k = 0; k < kChains; ++k) out[k] = sum[k];
}

/// FloatingRowsAcross with eight rows a vector.
VORTAN_AVX512 __attribute__((noinline)) void FloatingRowsAcross8(
    const double (*factors)[Real6FactorColumns::kMaxLanes], const Real6Rows& rows,
    const std::int64_t* offsets, const std::int16_t* lowest, const std::int16_t* highest,
    int count, int terms, real6* sums, std::ptrdiff_t stride, int lanes, bool* inRange) {
  const int chains = (count + 7) / 8 * lanes;
  __m512d out[8];
  __mmask8 ok[8];
  int octet[8], lane[8];
  const int most = lanes == 1 ? 8 : 4;
  for (int chain = 0; chain < chains;) {
    const int left = chains - chain;
    const int n = left <= most + 1 ? std::min(left, 8) : most;
    for (int k = 0; k < n; ++k) {
      octet[k] = (chain + k) / lanes;
      lane[k] = (chain + k) % lanes;
    }
    switch (n) {
      case 8: FloatingRowChains8<8>(factors, rows, offsets, lowest, highest, count, octet, lane, terms, out, ok); break;
      case 7: FloatingRowChains8<7>(factors, rows, offsets, lowest, highest, count, octet, lane, terms, out, ok); break;
      case 6: FloatingRowChains8<6>(factors, rows, offsets, lowest, highest, count, octet, lane, terms, out, ok); break;
      case 5: FloatingRowChains8<5>(factors, rows, offsets, lowest, highest, count, octet, lane, terms, out, ok); break;
      case 4: FloatingRowChains8<4>(factors, rows, offsets, lowest, highest, count, octet, lane, terms, out, ok); break;
      case 3: FloatingRowChains8<3>(factors, rows, offsets, lowest, highest, count, octet, lane, terms, out, ok); break;
      case 2: FloatingRowChains8<2>(factors, rows, offsets, lowest, highest, count, octet, lane, terms, out, ok); break;
      default: FloatingRowChains8<1>(factors, rows, offsets, lowest, highest, count, octet, lane, terms, out, ok); break;
    }
    for (int k = 0; k < n; ++k) {
      alignas(64) std::uint64_t words[8];
      _mm512_store_si512(reinterpret_cast<__m512i*>(words), PackFloating8(out[k]));
      for (int i = 0; i < 8 && 8 * octet[k] + i < count; ++i) {
        sums[(8 * octet[k] + i) * stride + lane[k]] = Store(words[i]);
        inRange[8 * octet[k] + i] = ((ok[k] >> i) & 1) != 0;
      }
    }
    chain += n;
  }
}

/// FloatingSums of each row whose inRange is set, values one row after the other; on eight
/// lanes a vector where wide.
VORTAN_AVX2 __attribute__((noinline)) void FloatingRowsAlong(
    bool wide, const double (*factors)[Real6FactorColumns::kMaxLanes],
    const double (*values)[Real6FactorColumns::kMaxTerms], const bool* inRange, int count,
    int terms, real6* sums, std::ptrdiff_t stride, int lanes) {
  for (int r = 0; r < count; ++r)
    if (inRange[r]) FloatingSumsOf(wide, factors, values[r], terms, sums + r * stride, lanes);
}

/// Row r's values, one after the other.
void RowValues(const Real6Rows& rows, int r, int terms, real6* values) {
  for (int t = 0; t < terms; ++t)
    std::memcpy(&values[t], rows.termBase[t] + rows.rowOffset[r], sizeof(real6));
}

/// Real6TrySumsOfProductsRows in the floating form where the rows' chains allow it, the
/// integer vector form for the others.
int RowsAvx2(bool wide, const std::uint64_t (*words)[Real6FactorColumns::kMaxLanes / 4][3][4],
             const double (*factors)[Real6FactorColumns::kMaxLanes],
             const std::int16_t* lowestExponent, const std::int16_t* highestExponent,
             const Real6Rows& rows, int terms, real6* sums, std::ptrdiff_t stride, int lanes) {
  real6 values[Real6FactorColumns::kMaxTerms];
  for (int first = 0; first < rows.count; first += kRowsAtOnce) {
    const int n = std::min(kRowsAtOnce, rows.count - first);
    real6* rowSums = sums + first * stride;
    bool inRange[kRowsAtOnce];
    const unsigned saved = _mm_getcsr();
    if (lanes < kLanesAcrossRows) {
      _mm_setcsr((saved & ~0x6000u) | 0x6000u);  // rounding control: toward zero
      if (wide)
        FloatingRowsAcross8(factors, rows, rows.rowOffset + first, lowestExponent,
                            highestExponent, n, terms, rowSums, stride, lanes, inRange);
      else
        FloatingRowsAcross(factors, rows, rows.rowOffset + first, lowestExponent,
                           highestExponent, n, terms, rowSums, stride, lanes, inRange);
      _mm_setcsr(saved);
    } else {
      alignas(32) double doubles[kRowsAtOnce][Real6FactorColumns::kMaxTerms];
      if (wide) {
        RowDoubles8(rows, first, n, terms, lowestExponent, highestExponent, doubles, inRange);
      } else {
        for (int r = 0; r < n; ++r) {
          RowValues(rows, first + r, terms, values);
          bool ok = true;
          for (int t = 0; t < terms; ++t) {
            const int e = values[t].Exponent();
            ok &= e == 0 || (lowestExponent[t] + e >= kLowestExponentSum &&
                             highestExponent[t] + e <= kHighestExponentSum);
            doubles[r][t] = ToDouble(values[t]);
          }
          inRange[r] = ok;
        }
      }
      _mm_setcsr((saved & ~0x6000u) | 0x6000u);  // rounding control: toward zero
      FloatingRowsAlong(wide, factors, doubles, inRange, n, terms, rowSums, stride, lanes);
      _mm_setcsr(saved);
    }
    for (int r = 0; r < n; ++r) {
      if (inRange[r]) continue;
      RowValues(rows, first + r, terms, values);
      if (!SumsAvx2(words, values, terms, rowSums + r * stride, lanes)) return first + r;
    }
  }
  return rows.count;
}

#endif

}  // namespace

Real6FactorColumns::Real6FactorColumns() {
  for (int t = 0; t < kMaxTerms; ++t) {
    lowestExponent_[t] = 256;
    highestExponent_[t] = 0;
  }
}

void Real6FactorColumns::Set(int term, int lane, real6 factor) {
  const Unpacked u = Unpack(factor);
  auto& block = words_[term][lane / 4];
  block[0][lane % 4] = u.m;
  block[1][lane % 4] = static_cast<Word>(u.e == 0 ? kZeroExponent : u.e);
  block[2][lane % 4] = u.s;
#ifdef VORTAN_REAL6_AVX2
  doubles_[term][lane] = ToDouble(factor);
#endif
  if (u.e != 0) {
    lowestExponent_[term] = std::min(lowestExponent_[term], static_cast<std::int16_t>(u.e));
    highestExponent_[term] = std::max(highestExponent_[term], static_cast<std::int16_t>(u.e));
  }
}

/// The columns' layouts, for the forms' own check below.
struct Real6SumsOfProductsForms {
  static const auto& Words(const Real6FactorColumns& f) { return f.words_; }
  static const auto& Doubles(const Real6FactorColumns& f) { return f.doubles_; }
};

namespace {

Real6SumsForm sumsForm = Real6SumsForm::Automatic;

#ifdef VORTAN_REAL6_AVX2
bool FloatingSumsWork();
bool WideFloatingSumsWork();

/// Whether the form in use is the floating one (on four or eight lanes a vector), and which.
bool FloatingInUse() {
  return (sumsForm == Real6SumsForm::Automatic && FloatingSumsWork()) ||
         sumsForm == Real6SumsForm::Floating || sumsForm == Real6SumsForm::FloatingWide;
}
bool WideInUse() {
  return (sumsForm == Real6SumsForm::Automatic && WideFloatingSumsWork()) ||
         (sumsForm == Real6SumsForm::FloatingWide && HasAvx512());
}
#endif

#ifdef VORTAN_REAL6_AVX2
/// Whether the floating form gives the integer form's bytes on a chain whose result depends
/// on rounding toward zero: an emulator may keep rounding to nearest whatever it is told.
bool FloatingSumsWork() {
  static const bool work = [] {
    if (!HasAvx2()) return false;
    Real6FactorColumns factors;
    real6 values[3];
    // 1 - 2^-40 x (1 - 2^-39) and the like: products whose low bits decide the truncation,
    // and a subtraction of a value with bits below the larger one's last bit.
    const real6 almostOne = real6::FromParts(false, 128, (Word{1} << 40) - 1);
    const real6 third = real6::FromParts(false, 127, 0xAAAAAAAAAA);
    values[0] = almostOne;
    values[1] = real6::FromParts(true, 100, 0xFFFFFFFFFF);
    values[2] = third;
    for (int lane = 0; lane < 4; ++lane) {
      factors.Set(0, lane, real6::FromParts(lane % 2 == 1, 129 + lane, 0xFFFFFFFFFF));
      factors.Set(1, lane, real6::FromParts(false, 129, 0x8000000001));
      factors.Set(2, lane, third);
    }
    real6 floating[4], integers[4];
    const double floatingValues[3] = {ToDouble(values[0]), ToDouble(values[1]),
                                      ToDouble(values[2])};
    FloatingSumsTowardZero(false, Real6SumsOfProductsForms::Doubles(factors), floatingValues,
                           3, floating, 4);
    if (!SumsAvx2(Real6SumsOfProductsForms::Words(factors), values, 3, integers, 4))
      return false;
    return std::equal(floating, floating + 4, integers);
  }();
  return work;
}

/// The same check of the eight-lane form, on the same chains spread over all its lanes.
bool WideFloatingSumsWork() {
  static const bool work = [] {
    if (!HasAvx512() || !FloatingSumsWork()) return false;
    Real6FactorColumns factors;
    const real6 almostOne = real6::FromParts(false, 128, (Word{1} << 40) - 1);
    const real6 third = real6::FromParts(false, 127, 0xAAAAAAAAAA);
    const real6 values[3] = {almostOne, real6::FromParts(true, 100, 0xFFFFFFFFFF), third};
    constexpr int kLanes = 17;  // two whole vectors and one lane of a third
    for (int lane = 0; lane < kLanes; ++lane) {
      factors.Set(0, lane, real6::FromParts(lane % 2 == 1, 129 + lane % 4, 0xFFFFFFFFFF));
      factors.Set(1, lane, real6::FromParts(false, 129, 0x8000000001));
      factors.Set(2, lane, third);
    }
    real6 floating[kLanes], integers[kLanes];
    const double floatingValues[3] = {ToDouble(values[0]), ToDouble(values[1]),
                                      ToDouble(values[2])};
    FloatingSumsTowardZero(true, Real6SumsOfProductsForms::Doubles(factors), floatingValues, 3,
                           floating, kLanes);
    if (!SumsAvx2(Real6SumsOfProductsForms::Words(factors), values, 3, integers, kLanes))
      return false;
    return std::equal(floating, floating + kLanes, integers);
  }();
  return work;
}
#endif

}  // namespace

bool Real6TrySumsOfProducts(const Real6FactorColumns& factors, const real6* values, int terms,
                            real6* sums, int lanes) {
#ifdef VORTAN_REAL6_AVX2
  if (sumsForm != Real6SumsForm::Portable && HasAvx2()) {
    if (FloatingInUse()) {
      double floating[Real6FactorColumns::kMaxTerms];
      bool inRange = true;
      for (int t = 0; t < terms; ++t) {
        const int e = values[t].Exponent();
        inRange &= e == 0 || (factors.lowestExponent_[t] + e >= kLowestExponentSum &&
                              factors.highestExponent_[t] + e <= kHighestExponentSum);
        floating[t] = ToDouble(values[t]);
      }
      if (inRange) {
        FloatingSumsTowardZero(WideInUse(), factors.doubles_, floating, terms, sums, lanes);
        return true;
      }
    }
    return SumsAvx2(factors.words_, values, terms, sums, lanes);
  }
#endif
  return SumsPortable(factors.words_, values, terms, sums, lanes);
}

int Real6TrySumsOfProductsRows(const Real6FactorColumns& factors, const Real6Rows& rows,
                               int terms, real6* sums, std::ptrdiff_t sumsStride, int lanes) {
#ifdef VORTAN_REAL6_AVX2
  if (sumsForm != Real6SumsForm::Portable && HasAvx2() && FloatingInUse())
    return RowsAvx2(WideInUse(), factors.words_, factors.doubles_, factors.lowestExponent_,
                    factors.highestExponent_, rows, terms, sums, sumsStride, lanes);
#endif
  real6 values[Real6FactorColumns::kMaxTerms];
  for (int r = 0; r < rows.count; ++r) {
    for (int t = 0; t < terms; ++t)
      std::memcpy(&values[t], rows.termBase[t] + rows.rowOffset[r], sizeof(real6));
    if (!Real6TrySumsOfProducts(factors, values, terms, sums + r * sumsStride, lanes)) return r;
  }
  return rows.count;
}

bool Real6WideFloatingSumsInUse() {
#ifdef VORTAN_REAL6_AVX2
  return WideFloatingSumsWork();
#else
  return false;
#endif
}

bool Real6FloatingSumsInUse() {
#ifdef VORTAN_REAL6_AVX2
  return FloatingSumsWork();
#else
  return false;
#endif
}

void Real6SumsOfProducts(const Real6FactorColumns& factors, const real6* values, int terms,
                         real6* sums, int lanes, Where where) {
  if (!Real6TrySumsOfProducts(factors, values, terms, sums, lanes)) [[unlikely]]
    RunTimeErrorExit(205, where);
}

void Real6UseSumsFormForTesting(Real6SumsForm form) { sumsForm = form; }

}  // namespace vortan
