#include "runtime/number_text.h"

#include <array>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "runtime/io_result.h"
#include "runtime/real6_decimal.h"
#include "runtime/short_string.h"

namespace vortan {

namespace {

constexpr int kCR = 13;
constexpr int kLF = 10;

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

/// An optional sign, then decimal digits or $ and hexadecimal digits, from t[pos]; pos ends
/// at the first character that is not a digit of the chosen base.
bool ParseInteger(std::string_view t, std::size_t& pos, std::int32_t& value) {
  bool negative = false;
  if (pos < t.size() && (t[pos] == '+' || t[pos] == '-')) {
    negative = t[pos] == '-';
    ++pos;
  }
  std::uint32_t magnitude = 0;
  std::size_t digits = 0;
  if (pos < t.size() && t[pos] == '$') {
    ++pos;
    for (; pos < t.size(); ++pos, ++digits) {
      const int g = HexDigitValue(t[pos]);
      if (g < 0) break;
      if ((magnitude >> 28) != 0) return false;  // a bit would be carried out of 32
      magnitude = (magnitude << 4) | static_cast<std::uint32_t>(g);
    }
  } else {
    for (; pos < t.size() && IsDecimalDigit(t[pos]); ++pos, ++digits) {
      // In 64 bits, so that a tenth digit cannot wrap the value back under the limit.
      const std::uint64_t next =
          std::uint64_t{magnitude} * 10 + static_cast<std::uint64_t>(t[pos] - '0');
      if (next > 0x7FFFFFFFu) return false;
      magnitude = static_cast<std::uint32_t>(next);
    }
  }
  if (digits == 0) return false;
  if (negative) magnitude = 0u - magnitude;
  value = static_cast<std::int32_t>(magnitude);
  return true;
}

/// Accumulates the decimal digits at t[pos] into acc; false when the accumulation overflows.
bool AccumulateDigits(std::string_view t, std::size_t& pos, real6& acc, int& count) {
  count = 0;
  for (; pos < t.size() && IsDecimalDigit(t[pos]); ++pos, ++count) {
    if (!Real6Times10(acc, acc)) return false;
    // Cannot overflow: at an exponent near the top the digit is shifted out entirely.
    acc = Real6Add(acc, Real6FromInteger(t[pos] - '0'));
  }
  return true;
}

/// A token held without allocation: at most Capacity characters are kept.
template <std::size_t Capacity>
struct Token {
  std::array<char, Capacity> text;
  std::size_t size = 0;
  std::string_view View() const { return {text.data(), size}; }
};

/// Skips characters of codes 32 and below, then collects the token; the character that ends
/// it, and the end-of-file character, stay unread.
template <std::size_t Capacity>
Token<Capacity> CollectToken(CharSource& in) {
  Token<Capacity> token;
  int c;
  while ((c = in.Peek()) <= 32 && c != kEndOfFileChar) in.Advance();
  while ((c = in.Peek()) > 32) {
    if (token.size < Capacity) token.text[token.size++] = static_cast<char>(c);
    in.Advance();
  }
  return token;
}

}  // namespace

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::size_t IntegerToChars(std::int32_t n, char* out) {
  std::uint32_t magnitude =
      n < 0 ? 0u - static_cast<std::uint32_t>(n) : static_cast<std::uint32_t>(n);
  char buffer[12];
  char* end = buffer + sizeof buffer;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (n < 0) *--p = '-';
  const auto length = static_cast<std::size_t>(end - p);
  std::memcpy(out, p, length);
  return length;
}

std::string IntegerToText(std::int32_t n) {
  char text[kMaxReal6TextLength];
  return std::string(text, IntegerToChars(n, text));
}

namespace {

__extension__ typedef unsigned __int128 Wide;

// The estimate of the decimal exponent for each exponent byte:
// floor(((e - 128) * 77 + 5) / 256), with -39 taken as -38.
constexpr std::array<std::int8_t, 256> kDecimalExponent = [] {
  std::array<std::int8_t, 256> t{};
  for (int e = 0; e < 256; ++e) {
    const int a = (e - 128) * 77 + 5;
    int q = a / 256;
    if (a % 256 != 0 && a < 0) --q;
    t[static_cast<std::size_t>(e)] = static_cast<std::int8_t>(q == -39 ? -38 : q);
  }
  t[0] = 0;  // zero: E is 0
  return t;
}();

// Exact division by 10^k of numbers below 2^40 with one multiplication (Granlund and
// Montgomery): with l = ceil(log2 10^k) and m = floor(2^(40 + l) / 10^k) + 1,
// floor(n / 10^k) = floor(n * m / 2^(40 + l)) for every n below 2^40.
struct PowerOfTenDivisor {
  std::uint64_t multiplier;
  int shift;
};
constexpr std::array<PowerOfTenDivisor, 13> kDivideByPowerOfTen = [] {
  std::array<PowerOfTenDivisor, 13> t{};
  std::uint64_t power = 1;
  for (int k = 0; k <= 12; ++k, power *= 10) {
    int l = 0;
    while ((std::uint64_t{1} << l) < power) ++l;
    t[static_cast<std::size_t>(k)] = {
        static_cast<std::uint64_t>((Wide{1} << (40 + l)) / power + 1), 40 + l};
  }
  return t;
}();

inline std::uint64_t DivideByPowerOfTen(std::uint64_t n, int k) {
  const PowerOfTenDivisor& d = kDivideByPowerOfTen[static_cast<std::size_t>(k)];
  return static_cast<std::uint64_t>((static_cast<Wide>(n) * d.multiplier) >> d.shift);
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr std::array<std::uint64_t, 14> kPowersOfTen = [] {
  std::array<std::uint64_t, 14> t{};
  std::uint64_t power = 1;
  for (auto& p : t) {
    p = power;
    power *= 10;
  }
  return t;
}();

/// Decimal digits of n (below 10^13); 1 for 0. log10(2) is about 1233 / 4096.
inline int DigitCount(std::uint64_t n) {
  const int estimate =
      static_cast<int>((std::bit_width(n) * 1233) >> 12);  // digits - 1, or one less
  return estimate + (n >= kPowersOfTen[static_cast<std::size_t>(estimate)] ? 1 : 0) +
         (n == 0 ? 1 : 0);
}

/// The eight decimal digits of n (below 10^8), leading zeros included, as eight characters
/// in memory order, computed in all eight bytes of a word at once.
inline std::uint64_t EightDigits(std::uint64_t n) {
  // Two four-digit halves, then two two-digit quarters of each, then single digits; each
  // division by 100 or 10 is a multiplication that is exact in the range it meets.
  const std::uint64_t halves = (n / 10000) | ((n % 10000) << 32);
  const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007Full;
  const std::uint64_t quarters = ((halves - 100 * hundreds) << 16) | hundreds;
  std::uint64_t tens = ((quarters * 103) >> 10) & 0x000F000F000F000Full;
  tens |= (quarters - 10 * tens) << 8;
  return tens | 0x3030303030303030ull;
}

/// The four decimal digits of n (below 10^4), leading zeros included, the same way.
inline std::uint32_t FourDigits(std::uint32_t n) {
  const std::uint32_t hundreds = (n * 10486) >> 20;
  const std::uint32_t pairs = ((n - 100 * hundreds) << 16) | hundreds;
  std::uint32_t tens = ((pairs * 103) >> 10) & 0x000F000Fu;
  tens |= (pairs - 10 * tens) << 8;
  return tens | 0x30303030u;
}

/// Writes the last `count` decimal digits of n, leading zeros included, to end - count .. end.
inline void WriteDigitsBackward(std::uint64_t n, int count, char* end) {
  for (; count >= 2; count -= 2) {
    const std::uint64_t pair = n % 100;
    n /= 100;
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * pair, 2);
  }
  if (count == 1) *--end = static_cast<char>('0' + n % 10);
}

/// The printed form of a real: `kept` followed by `zeros` zeros is the number in units of the
/// last of the `decimals` decimals.
struct FixedPoint {
  bool negative;
  std::uint64_t kept;
  int zeros;
  int decimals;
  /// Digits before the point, at least 1: a number of d digits or fewer gets leading zeros
  /// up to one digit before the point.
  int IntegerDigits() const {
    const int total = kept == 0 ? 0 : DigitCount(kept) + zeros;
    return total > decimals ? total - decimals : 1;
  }
  std::size_t Length() const {
    return (negative ? 1u : 0u) + static_cast<std::size_t>(IntegerDigits() + decimals) +
           (decimals > 0 ? 1u : 0u);
  }
};

// The twelve truncated digits d1.d2...d12 x 10^E of |x| are those of floor(X * 10^11 / 2^44),
// X being the fixed-point form of y = |x| / 10^E (4 integer bits, 44 fraction bits): taking a
// digit and multiplying what is left by ten, twelve times, is exact. The first n + 1 of them,
// the kept digits and the one that decides the rounding, are then floor(X * 10^n / 2^44), and
// rounding up at a 5 or more is adding 5 and dropping the last digit; a carry out of the first
// digit comes out right by itself. The printed number, counted in units of the last decimal,
// is the kept digits followed by as many zeros as the digits printed beyond the eleventh.
/// |x| / 10^exponent10 = fixed / 2^44, between 0.1 and 10 (0 for a zero x, exponent10 0): the
/// scaled value that every printed form of x is made from.
struct Scaled {
  bool negative;
  int exponent10;
  std::uint64_t fixed;
};

inline Scaled Scale(const real6& x) {
  // The estimate keeps y = |x| / 10^E between 0.29 and 9.91; a zero keeps its estimate, 0.
  int exponent10 = kDecimalExponent[x.Exponent()];
  const std::uint64_t fixed = Real6DecimalFixedPoint(x, exponent10);
  return {x.Negative(), exponent10, fixed};
}

FixedPoint ToFixedPoint(const Scaled& x, int decimals) {
  const int d = decimals < 0 ? 0 : (decimals > 11 ? 11 : decimals);
  FixedPoint f{x.negative, 0, 0, d};
  const int n = d + x.exponent10 + 1;
  if (n >= 0) {
    const int taken = n > 11 ? 11 : n;  // at most 11 significant digits are printed
    const auto withNext = static_cast<std::uint64_t>(
        (static_cast<Wide>(x.fixed) * kPowersOfTen[static_cast<std::size_t>(taken)]) >> 44);
    f.kept = (withNext + 5) / 10;
    f.zeros = f.kept == 0 ? 0 : n - taken;  // zero is zero however many digits follow
  }
  return f;
}

/// Writes the text of f, f.Length() characters, at out.
void WriteFixedPoint(const FixedPoint& f, char* out) {
  char* p = out + f.Length();
  if (f.zeros == 0) {
    // kept is at most 10^11 here, within the range of DivideByPowerOfTen.
    const std::uint64_t integer = DivideByPowerOfTen(f.kept, f.decimals);
    WriteDigitsBackward(f.kept - integer * kPowersOfTen[static_cast<std::size_t>(f.decimals)],
                        f.decimals, p);
    p -= f.decimals;
    if (f.decimals > 0) *--p = '.';
    WriteDigitsBackward(integer, f.IntegerDigits(), p);
  } else {
    // Large numbers: the kept digits, zeros, and the point among the zeros.
    int digit = 0;  // digits written, from the last one
    auto put = [&](char c) {
      if (digit == f.decimals && f.decimals > 0) *--p = '.';
      *--p = c;
      ++digit;
    };
    for (int i = 0; i < f.zeros; ++i) put('0');
    for (std::uint64_t k = f.kept; k != 0; k /= 10) put(static_cast<char>('0' + k % 10));
  }
  if (f.negative) *out = '-';
}

}  // namespace

std::size_t Real6ToChars(const real6& x, int decimals, char* out) {
  const FixedPoint f = ToFixedPoint(Scale(x), decimals);
  WriteFixedPoint(f, out);
  return f.Length();
}

std::string Real6ToText(real6 x, int decimals) {
  char text[kMaxReal6TextLength];
  return std::string(text, Real6ToChars(x, decimals, text));
}

namespace {

std::size_t PadLeftTo(const char* text, std::size_t length, int width, char* out) {
  std::size_t blanks = 0;
  if (width > 0 && length < static_cast<std::size_t>(width))
    blanks = static_cast<std::size_t>(width) - length;
  std::memmove(out + blanks, text, length);
  std::memset(out, ' ', blanks);
  return blanks + length;
}

}  // namespace

std::size_t FormatIntegerTo(std::int32_t n, int width, char* out) {
  char text[kMaxReal6TextLength];
  return PadLeftTo(text, IntegerToChars(n, text), width, out);
}

namespace {

// The listing's forces: 4 decimals and at most 11 significant digits, of which at most 8
// before the point, in a field of 14 or more (room for a sign, 8 digits, the point and 4
// decimals): the steps of ToFixedPoint and WriteFixedPoint without a loop or a branch on the
// digits.
inline bool FastFieldFits(int width, int decimals) {
  // The digits are made in the bytes of a word in memory order, the first lowest.
  return std::endian::native == std::endian::little && decimals == 4 && width >= 14 &&
         width <= static_cast<int>(kMaxReal6TextLength);
}

/// The field's number in units of its fourth decimal, for a value whose scaling gave
/// exponent10 and fixed (n = 5 + exponent10 at most 11).
inline std::uint64_t FastFieldUnits(int exponent10, std::uint64_t fixed) {
  // The kept digits rounded, floor((floor(X * 10^n / 2^44) + 5) / 10), are the nearest whole
  // number to X * 10^(n-1) / 2^44, halves up: no division by ten is needed.
  const int n = 4 + exponent10 + 1;
  std::uint64_t kept = 0;  // at most 10^11
  if (n >= 1) {
    kept = static_cast<std::uint64_t>(
        (static_cast<Wide>(fixed) * kPowersOfTen[static_cast<std::size_t>(n - 1)] +
         (Wide{1} << 43)) >> 44);
  } else if (n == 0) {
    kept = fixed >= (std::uint64_t{5} << 44) ? 1 : 0;  // the first digit decides alone
  }
  return kept;
}

// The same units straight from the value, for nearly every value the listing prints. The
// scaling's y times 10^(exponent10 + 4), whose nearest whole number (halves up) the units are,
// is |x| x 10^4 made smaller by the scaling's truncations: for |x| below 2^23 (exponent10 at
// most 6), one truncation to 40 bits by a power of ten that is exact (10^16 and below; values
// below 10^-16 print as zero anyway), and at most one more in the times ten, which leave it
// within 2^-37 of |x| x 10^4 and not above. So where no half lies in that distance below
// z = |x| x 10^4, the units are the nearest whole number to z, halves up; z is exact in 64
// bits: the significand times 10^4 over a power of two.
constexpr int kDirectUnitsHighestExponent = 151;  // |x| below 2^23

/// false where the scaling must decide (a half just below z, or |x| of 2^23 and more).
inline bool DirectFieldUnits(const real6& x, std::uint64_t& units) {
  const int e = x.Exponent();
  if (e > kDirectUnitsHighestExponent) return false;
  // The significand from the value's bytes 1..5 (the fast field is for little-endian
  // machines alone); the sign bit falls on the hidden bit, which is set.
  std::uint32_t low;
  std::memcpy(&low, x.bytes.data() + 1, 4);
  const std::uint64_t significand =
      low | (std::uint64_t{x.bytes[5]} << 32) | (std::uint64_t{1} << 39);
  const std::uint64_t z = significand * 10000;  // times 2^(e - 168): below 2^54
  const int shift = 168 - e;                          // 17 or more
  if (e == 0 || shift >= 64) {
    units = 0;  // z below 2^-10, or zero
    return true;
  }
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  const std::uint64_t below = z & ((half << 1) - 1);  // z's part below a whole unit
  if (below >= half && below - half <= (z >> 37)) return false;
  units = (z + half) >> shift;
  return true;
}

/// The field of units (of the fourth decimal; below 10^12), exactly width characters at out,
/// which has room for kMaxReal6TextLength.
inline void WriteFastFieldText(bool negative, std::uint64_t digits, std::uint32_t decimals,
                               int width, char* out);

inline void WriteFastField(bool negative, std::uint64_t kept, int width, char* out) {
  WriteFastFieldText(negative, EightDigits(kept / 10000),
                     FourDigits(static_cast<std::uint32_t>(kept % 10000)), width, out);
}

/// The field from the eight digits before the point (leading zeros included) and the four
/// after it, as EightDigits and FourDigits give them.
inline void WriteFastFieldText(bool negative, std::uint64_t digits, std::uint32_t decimals,
                               int width, char* out) {
  // Blanks before the eight integer places; for the usual widths one word of them.
  if (width <= 21) {
    std::memcpy(out, "        ", 8);
  } else {
    std::memset(out, ' ', kMaxReal6TextLength);
  }
  char* const point = out + width - 5;
  // Leading zeros of the integer part become blanks; the units digit stays. (The bit set in
  // the last byte makes a zero integer part count seven.)
  const std::uint64_t values = digits & 0x0F0F0F0F0F0F0F0Full;  // the first digit lowest
  const int leadingZeros = std::countr_zero(values | (std::uint64_t{1} << 56)) / 8;
  const std::uint64_t keep = ~std::uint64_t{0} << (8 * leadingZeros);
  const std::uint64_t text = (digits & keep) | (0x2020202020202020ull & ~keep);
  std::memcpy(point - 8, &text, 8);
  *point = '.';
  std::memcpy(point + 1, &decimals, 4);
  point[-9 + leadingZeros] = negative ? '-' : ' ';
}

/// The field of width characters, or the whole text where it is longer, that FormatRealTo
/// writes for the scaled value x; it returns the length.
inline std::size_t WriteField(const Scaled& x, int width, int decimals, char* out) {
  if (FastFieldFits(width, decimals) && x.exponent10 <= 6) {
    WriteFastField(x.negative, FastFieldUnits(x.exponent10, x.fixed), width, out);
    return static_cast<std::size_t>(width);
  }
  const FixedPoint f = ToFixedPoint(x, decimals);
  const std::size_t length = f.Length();
  std::size_t blanks = 0;
  if (width > 0 && length < static_cast<std::size_t>(width)) {
    blanks = static_cast<std::size_t>(width) - length;
    // The room for kMaxReal6TextLength characters takes a fixed-size fill, which costs less
    // than one of the exact size; the text then overwrites what is past the blanks.
    if (static_cast<std::size_t>(width) <= kMaxReal6TextLength)
      std::memset(out, ' ', kMaxReal6TextLength);
    else
      std::memset(out, ' ', blanks);
  }
  WriteFixedPoint(f, out + blanks);
  return blanks + length;
}

/// The listing's field of x (4 decimals, FastFieldFits), by itself.
__attribute__((noinline)) std::size_t FieldByOne(const real6& x, int width, char* out) {
  std::uint64_t units;
  if (DirectFieldUnits(x, units)) {
    WriteFastField(x.Negative(), units, width, out);
    return static_cast<std::size_t>(width);
  }
  return WriteField(Scale(x), width, 4, out);
}

__attribute__((noinline)) std::size_t FieldByScaling(const real6& x, int width, char* out) {
  return WriteField(Scale(x), width, 4, out);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VORTAN_FIELD_AVX2 1
#define VORTAN_AVX2 __attribute__((target("avx2")))

bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

/// The units (of the fourth decimal) of four values' listing fields, with the sign of each
/// value; returns a bit for each value that cannot take its number straight from the value
/// (its units are then of no use).
/// All in the vector unit: the units are z = |x| x 10^4 rounded, halves up, as in
/// DirectFieldUnits; z is exact in a double (the significand times 625, below 2^50, times a
/// power of two), so are its floor and its part below a whole unit, and the test for a half
/// within 2^-37 below z is made with z / 2^37, which is never less than that test's bound
/// (it only sends more values the old way).
VORTAN_AVX2 inline __attribute__((always_inline)) int FieldUnits4(const real6* values,
                                                                   __m256d& signedUnits) {
  static_assert(sizeof(real6) == 6);
  const char* bytes = reinterpret_cast<const char*>(values);
  // Values 0 and 1 from bytes 0..15, values 2 and 3 from bytes 8..23 of the four: each
  // value's significand bytes into the low five bytes of a word, its exponent into byte 6.
  const __m256i raw = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 8)), 1);
  const __m256i words = _mm256_shuffle_epi8(raw, _mm256_setr_epi8(
      1, 2, 3, 4, 5, -128, 0, -128, 7, 8, 9, 10, 11, -128, 6, -128,
      5, 6, 7, 8, 9, -128, 4, -128, 11, 12, 13, 14, 15, -128, 10, -128));
  // The significand with its hidden bit (on the sign bit's place) as a double: 2^52 + m - 2^52.
  const __m256d twoTo52 = _mm256_set1_pd(4503599627370496.0);
  const __m256i significandBits = _mm256_or_si256(
      _mm256_and_si256(words, _mm256_set1_epi64x(0x7FFFFFFFFFll)),
      _mm256_set1_epi64x(0x4330008000000000ll));
  const __m256d significand = _mm256_sub_pd(_mm256_castsi256_pd(significandBits), twoTo52);
  // |x| x 10^4 = m x 625 x 2^(e - 164); the power's exponent field is e - 164 + 1023.
  const __m256i powerBits = _mm256_add_epi64(
      _mm256_slli_epi64(_mm256_and_si256(words, _mm256_set1_epi64x(0x00FF000000000000ll)), 4),
      _mm256_set1_epi64x(859ll << 52));
  const __m256d z = _mm256_mul_pd(_mm256_mul_pd(significand, _mm256_set1_pd(625.0)),
                                  _mm256_castsi256_pd(powerBits));
  const __m256d whole = _mm256_round_pd(z, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  const __m256d below = _mm256_sub_pd(z, whole);
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d up = _mm256_cmp_pd(below, half, _CMP_GE_OQ);
  const __m256d nearHalf = _mm256_and_pd(
      up, _mm256_cmp_pd(_mm256_sub_pd(below, half),
                        _mm256_mul_pd(z, _mm256_set1_pd(0x1p-37)), _CMP_LE_OQ));
  // |x| of 2^23 and more: the scaling decides.
  const __m256d large = _mm256_cmp_pd(z, _mm256_set1_pd(0x1p23 * 1e4), _CMP_GE_OQ);
  // The sign bit (bit 39 of the word) onto the units' sign.
  const __m256d sign = _mm256_castsi256_pd(_mm256_and_si256(
      _mm256_slli_epi64(words, 24), _mm256_set1_epi64x(static_cast<long long>(1ull << 63))));
  signedUnits = _mm256_or_pd(_mm256_add_pd(whole, _mm256_and_pd(up, _mm256_set1_pd(1.0))), sign);
  return _mm256_movemask_pd(_mm256_or_pd(nearHalf, large));
}

/// The digits of two-digit numbers in 16-bit lanes: tens, then units, as characters in
/// memory order.
VORTAN_AVX2 inline __attribute__((always_inline)) __m256i DigitPairs(__m256i pairs) {
  const __m256i tens = _mm256_mulhi_epu16(pairs, _mm256_set1_epi16(6554));  // pairs / 10 below 100
  const __m256i units = _mm256_sub_epi16(pairs, _mm256_mullo_epi16(tens, _mm256_set1_epi16(10)));
  return _mm256_or_si256(_mm256_or_si256(tens, _mm256_slli_epi16(units, 8)),
                         _mm256_set1_epi16(0x3030));
}

/// The last 16 characters of the fields of two values (a 128-bit lane each) from their
/// digits: integer places (leading zeros included) at 3..10 and decimals at 12..15, zero
/// bytes elsewhere; negative: all ones in the lane of a negative value. Leading zeros become
/// blanks (the units place stays), the sign goes just before the first digit shown, and the
/// point at 11.
VORTAN_AVX2 inline __attribute__((always_inline)) __m256i FieldTails(__m256i digits,
                                                                     __m256i negative) {
  const __m256i text = _mm256_or_si256(digits, _mm256_setr_epi8(
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '.', 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, '.', 0, 0, 0, 0));
  // Shown from the first integer place that is not a zero on, the units place at least.
  const __m256i leadingPlaces = _mm256_setr_epi8(
      0, 0, 0, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0,
      0, 0, 0, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0, 0, 0);
  const __m256i unitsPlace = _mm256_setr_epi8(
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0);
  __m256i shown = _mm256_or_si256(
      _mm256_andnot_si256(_mm256_cmpeq_epi8(digits, _mm256_set1_epi8('0')), leadingPlaces),
      unitsPlace);
  shown = _mm256_or_si256(shown, _mm256_slli_si256(shown, 1));
  shown = _mm256_or_si256(shown, _mm256_slli_si256(shown, 2));
  shown = _mm256_or_si256(shown, _mm256_slli_si256(shown, 4));
  const __m256i signPlace = _mm256_andnot_si256(shown, _mm256_srli_si256(shown, 1));
  const __m256i minus = _mm256_and_si256(_mm256_and_si256(signPlace, negative),
                                         _mm256_set1_epi8('-' ^ ' '));
  return _mm256_blendv_epi8(_mm256_xor_si256(_mm256_set1_epi8(' '), minus), text, shown);
}

/// FieldTails of two values from DigitPairs' lanes [their integer digits | the decimals of
/// four values], the first value's decimals at kDecimals of the second lane.
template <int kDecimals>
VORTAN_AVX2 inline __attribute__((always_inline)) __m256i PairTails(__m256i digits,
                                                                    __m256i negative) {
  constexpr char z = -128;  // a zero byte
  constexpr char d = kDecimals;
  const __m256i swapped = _mm256_permute2x128_si256(digits, digits, 1);
  return FieldTails(
      _mm256_or_si256(
          _mm256_shuffle_epi8(digits, _mm256_setr_epi8(
              z, z, z, 0, 1, 2, 3, 4, 5, 6, 7, z, z, z, z, z,
              z, z, z, z, z, z, z, z, z, z, z, z, d + 4, d + 5, d + 6, d + 7)),
          _mm256_shuffle_epi8(swapped, _mm256_setr_epi8(
              z, z, z, z, z, z, z, z, z, z, z, z, d, d + 1, d + 2, d + 3,
              z, z, z, 8, 9, 10, 11, 12, 13, 14, 15, z, z, z, z, z))),
      negative);
}

/// The fields of four values from their signed units (below 2^23 x 10^4), into their slots
/// (width 16 to kMaxReal6TextLength).
VORTAN_AVX2 inline __attribute__((always_inline)) void WriteFields4(__m256d signedUnits,
                                                                    int width, char* out,
                                                                    std::uint8_t* lengths) {
  const __m256i negative =
      _mm256_cmpgt_epi64(_mm256_setzero_si256(), _mm256_castpd_si256(signedUnits));
  const __m256d k = _mm256_andnot_pd(_mm256_set1_pd(-0.0), signedUnits);
  // The groups of four digits: (k + 1/2) / 10^4 lies at least 1/20000 from a whole number,
  // far more than the product's rounding, so its floor is k / 10^4; likewise for 10^8.
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d tenThousand = _mm256_set1_pd(10000.0);
  const __m256d kHalf = _mm256_add_pd(k, half);
  const __m256d integer = _mm256_floor_pd(_mm256_mul_pd(kHalf, _mm256_set1_pd(1e-4)));
  const __m256d high = _mm256_floor_pd(_mm256_mul_pd(kHalf, _mm256_set1_pd(1e-8)));
  const __m256d fraction = _mm256_sub_pd(k, _mm256_mul_pd(integer, tenThousand));
  const __m256d low = _mm256_sub_pd(integer, _mm256_mul_pd(high, tenThousand));
  const __m128i hi = _mm256_cvttpd_epi32(high), lo = _mm256_cvttpd_epi32(low);
  const __m128i fr = _mm256_cvttpd_epi32(fraction);
  // 16-bit lanes: each value's high and low integer groups side by side, then the decimals
  // (twice).
  const __m256i groups = _mm256_inserti128_si256(
      _mm256_castsi128_si256(
          _mm_packus_epi32(_mm_unpacklo_epi32(hi, lo), _mm_unpackhi_epi32(hi, lo))),
      _mm_packus_epi32(fr, fr), 1);
  // (g x 5243) / 2^19 is g / 100 below 10^4.
  const __m256i hundreds =
      _mm256_srli_epi16(_mm256_mulhi_epu16(groups, _mm256_set1_epi16(5243)), 3);
  const __m256i rest =
      _mm256_sub_epi16(groups, _mm256_mullo_epi16(hundreds, _mm256_set1_epi16(100)));
  // Lanes [integer digits of values 0 and 1 | decimals of 0..3], [those of 2 and 3 | the same].
  const __m256i first = DigitPairs(_mm256_unpacklo_epi16(hundreds, rest));
  const __m256i second = DigitPairs(_mm256_unpackhi_epi16(hundreds, rest));
  const __m256i tails01 = PairTails<0>(first, _mm256_permute4x64_epi64(negative, 0x50));
  const __m256i tails23 = PairTails<8>(second, _mm256_permute4x64_epi64(negative, 0xFA));
  const __m128i tails[4] = {_mm256_castsi256_si128(tails01), _mm256_extracti128_si256(tails01, 1),
                            _mm256_castsi256_si128(tails23), _mm256_extracti128_si256(tails23, 1)};
  for (std::size_t j = 0; j < 4; ++j) {
    char* slot = out + j * kMaxReal6TextLength;
    if (width <= 24)
      std::memcpy(slot, "        ", 8);
    else
      std::memset(slot, ' ', kMaxReal6TextLength);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(slot + width - 16), tails[j]);
  }
  const std::uint32_t widths = 0x01010101u * static_cast<std::uint8_t>(width);
  std::memcpy(lengths, &widths, 4);
}

/// FormatRealsTo's listing fields (width 16 to kMaxReal6TextLength, 4 decimals) four at a
/// time, those that cannot take their number straight from the value then made again by
/// the scaling; returns how many values it did (a multiple of four). First every group's
/// units, then every field, so that the groups' long chains of steps overlap.
VORTAN_AVX2 std::size_t FastFieldsAvx2(const real6* values, std::size_t count, int width,
                                       char* out, std::uint8_t* lengths) {
  constexpr std::size_t kGroups = 16;
  __m256d units[kGroups];
  std::size_t i = 0;
  while (i + 4 <= count) {
    const std::size_t groups = std::min(kGroups, (count - i) / 4);
    std::uint64_t scaled = 0;  // 4 bits a group: the values the scaling must decide
    for (std::size_t g = 0; g < groups; ++g)
      scaled |= static_cast<std::uint64_t>(FieldUnits4(values + i + 4 * g, units[g])) << (4 * g);
    for (std::size_t g = 0; g < groups; ++g, i += 4) {
      WriteFields4(units[g], width, out + i * kMaxReal6TextLength, lengths + i);
      for (std::uint64_t m = (scaled >> (4 * g)) & 15; m != 0; m &= m - 1) {
        const std::size_t j = i + static_cast<std::size_t>(std::countr_zero(m));
        lengths[j] = static_cast<std::uint8_t>(
            FieldByScaling(values[j], width, out + j * kMaxReal6TextLength));
      }
    }
  }
  return i;
}

// The same fields eight at a time where the processor has the 512-bit instructions (with
// byte permutes): the same numbers, each field's last 16 characters in a 128-bit lane. (The
// masked forms of some instructions, with every lane taken, keep GCC 12 from warning of the
// undefined vector its plain forms start from.)
#define VORTAN_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512dq,avx512vbmi")))

bool wideFieldsAllowed = true;

bool HasAvx512Fields() {
  static const bool has = __builtin_cpu_supports("avx512f") &&
                          __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512dq") &&
                          __builtin_cpu_supports("avx512vbmi");
  return has;
}

/// FieldUnits4 for eight values.
VORTAN_AVX512 inline __attribute__((always_inline)) __mmask8 FieldUnits8(const real6* values,
                                                                          __m512d& signedUnits) {
  static_assert(sizeof(real6) == 6);
  // The 48 bytes of the eight values, each value's significand bytes into the low five bytes
  // of a word and its exponent into byte 6, the other two bytes zero.
  const __m512i raw = _mm512_maskz_loadu_epi8(0x0000FFFFFFFFFFFFull, values);
  alignas(64) static const std::uint8_t kSpread[64] = {
      1,  2,  3,  4,  5,  0, 0,  0, 7,  8,  9,  10, 11, 0, 6,  0,
      13, 14, 15, 16, 17, 0, 12, 0, 19, 20, 21, 22, 23, 0, 18, 0,
      25, 26, 27, 28, 29, 0, 24, 0, 31, 32, 33, 34, 35, 0, 30, 0,
      37, 38, 39, 40, 41, 0, 36, 0, 43, 44, 45, 46, 47, 0, 42, 0};
  const __m512i words = _mm512_maskz_permutexvar_epi8(
      0x5F5F5F5F5F5F5F5Full, _mm512_load_si512(kSpread), raw);
  const __m512d twoTo52 = _mm512_set1_pd(4503599627370496.0);
  const __m512i significandBits =
      _mm512_or_si512(_mm512_and_si512(words, _mm512_set1_epi64(0x7FFFFFFFFFll)),
                      _mm512_set1_epi64(0x4330008000000000ll));
  const __m512d significand = _mm512_sub_pd(_mm512_castsi512_pd(significandBits), twoTo52);
  const __m512i powerBits = _mm512_add_epi64(
      _mm512_maskz_slli_epi64(0xFF,
                              _mm512_and_si512(words, _mm512_set1_epi64(0x00FF000000000000ll)), 4),
      _mm512_set1_epi64(859ll << 52));
  const __m512d z = _mm512_mul_pd(_mm512_mul_pd(significand, _mm512_set1_pd(625.0)),
                                  _mm512_castsi512_pd(powerBits));
  const __m512d whole =
      _mm512_maskz_roundscale_pd(0xFF, z, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC);
  const __m512d below = _mm512_sub_pd(z, whole);
  const __m512d half = _mm512_set1_pd(0.5);
  const __mmask8 up = _mm512_cmp_pd_mask(below, half, _CMP_GE_OQ);
  const __mmask8 nearHalf = _mm512_mask_cmp_pd_mask(
      up, _mm512_sub_pd(below, half), _mm512_mul_pd(z, _mm512_set1_pd(0x1p-37)), _CMP_LE_OQ);
  const __mmask8 large = _mm512_cmp_pd_mask(z, _mm512_set1_pd(0x1p23 * 1e4), _CMP_GE_OQ);
  const __m512i sign = _mm512_and_si512(_mm512_maskz_slli_epi64(0xFF, words, 24),
                                        _mm512_set1_epi64(static_cast<long long>(1ull << 63)));
  signedUnits = _mm512_castsi512_pd(_mm512_or_si512(
      _mm512_castpd_si512(_mm512_mask_add_pd(whole, up, whole, _mm512_set1_pd(1.0))), sign));
  return static_cast<__mmask8>(nearHalf | large);
}

/// Four characters of each number below 10^4 in the 32-bit lanes (thousands first in memory).
VORTAN_AVX512 inline __attribute__((always_inline)) __m512i FourDigits(__m512i n) {
  // (n x 5243) / 2^19 is n / 100 below 10^4; then tens and units of each two-digit half.
  const __m512i hundreds =
      _mm512_maskz_srli_epi32(0xFFFF, _mm512_mullo_epi32(n, _mm512_set1_epi32(5243)), 19);
  const __m512i rest = _mm512_sub_epi32(n, _mm512_mullo_epi32(hundreds, _mm512_set1_epi32(100)));
  const __m512i pairs = _mm512_or_si512(hundreds, _mm512_maskz_slli_epi32(0xFFFF, rest, 16));
  const __m512i tens = _mm512_mulhi_epu16(pairs, _mm512_set1_epi16(6554));
  const __m512i units = _mm512_sub_epi16(pairs, _mm512_mullo_epi16(tens, _mm512_set1_epi16(10)));
  return _mm512_or_si512(_mm512_or_si512(tens, _mm512_maskz_slli_epi16(0xFFFFFFFF, units, 8)),
                         _mm512_set1_epi16(0x3030));
}

/// FieldTails for four fields (a 128-bit lane each); negative: a bit per field.
VORTAN_AVX512 inline __attribute__((always_inline)) __m512i FieldTails4(__m512i digits,
                                                                         unsigned negative) {
  constexpr std::uint64_t kLeading = 0x03F8ull * 0x0001000100010001ull;   // places 3..9
  constexpr std::uint64_t kUnits = 0x0400ull * 0x0001000100010001ull;     // place 10
  constexpr std::uint64_t kTail = 0xFFF8ull * 0x0001000100010001ull;      // places 3..15
  const __m512i text = _mm512_mask_mov_epi8(digits, 0x0800080008000800ull, _mm512_set1_epi8('.'));
  std::uint64_t shown =
      (_mm512_cmpneq_epi8_mask(digits, _mm512_set1_epi8('0')) & kLeading) | kUnits;
  shown |= shown << 1;
  shown |= shown << 2;
  shown |= shown << 4;
  shown &= kTail;
  const std::uint64_t signPlace = ~shown & (shown >> 1);
  // Each field's bit spread over its 16 bytes: the bits at 0, 16, 32 and 48, times 0xFFFF.
  const std::uint64_t negativeBytes =
      ((negative & 1ull) | ((negative & 2ull) << 15) | ((negative & 4ull) << 30) |
       ((negative & 8ull) << 45)) * 0xFFFFull;
  const __m512i blanks =
      _mm512_mask_mov_epi8(_mm512_set1_epi8(' '), signPlace & negativeBytes, _mm512_set1_epi8('-'));
  return _mm512_mask_mov_epi8(blanks, shown, text);
}

/// WriteFields4 for eight values.
VORTAN_AVX512 inline __attribute__((always_inline)) void WriteFields8(__m512d signedUnits,
                                                                      int width, char* out,
                                                                      std::uint8_t* lengths) {
  const unsigned negative = _mm512_cmplt_epi64_mask(_mm512_castpd_si512(signedUnits),
                                                    _mm512_setzero_si512());
  const __m512d k = _mm512_abs_pd(signedUnits);
  const __m512d half = _mm512_set1_pd(0.5);
  const __m512d tenThousand = _mm512_set1_pd(10000.0);
  const __m512d kHalf = _mm512_add_pd(k, half);
  constexpr int kDown = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;
  const __m512d integer =
      _mm512_maskz_roundscale_pd(0xFF, _mm512_mul_pd(kHalf, _mm512_set1_pd(1e-4)), kDown);
  const __m512d high =
      _mm512_maskz_roundscale_pd(0xFF, _mm512_mul_pd(kHalf, _mm512_set1_pd(1e-8)), kDown);
  const __m512d fraction = _mm512_sub_pd(k, _mm512_mul_pd(integer, tenThousand));
  const __m512d low = _mm512_sub_pd(integer, _mm512_mul_pd(high, tenThousand));
  const __m256i hi = _mm512_maskz_cvttpd_epi32(0xFF, high);
  const __m256i lo = _mm512_maskz_cvttpd_epi32(0xFF, low);
  const __m256i fr = _mm512_maskz_cvttpd_epi32(0xFF, fraction);
  // 32-bit lanes: value j's high and low groups at 2j and 2j + 1 (its eight integer places
  // in its 64-bit lane), and the decimals of the eight values.
  const __m512i pairs = _mm512_maskz_inserti64x4(
      0xFF, _mm512_castsi256_si512(_mm256_unpacklo_epi32(hi, lo)), _mm256_unpackhi_epi32(hi, lo),
      1);
  const __m512i integerGroups =
      _mm512_maskz_permutexvar_epi64(0xFF, _mm512_setr_epi64(0, 1, 4, 5, 2, 3, 6, 7), pairs);
  const __m512i integerDigits = FourDigits(integerGroups);
  const __m512i fractionDigits =
      FourDigits(_mm512_maskz_mov_epi64(0x0F, _mm512_castsi256_si512(fr)));
  // Each field's tail: places 3..10 its integer digits, 12..15 its decimals.
  alignas(64) static const std::uint8_t kTails[2][64] = {
      // One field's lane a line.
      {0, 0, 0, 0,  1,  2,  3,  4,  5,  6,  7,  0, 64, 65, 66, 67,
       0, 0, 0, 8,  9,  10, 11, 12, 13, 14, 15, 0, 68, 69, 70, 71,
       0, 0, 0, 16, 17, 18, 19, 20, 21, 22, 23, 0, 72, 73, 74, 75,
       0, 0, 0, 24, 25, 26, 27, 28, 29, 30, 31, 0, 76, 77, 78, 79},
      {0, 0, 0, 32, 33, 34, 35, 36, 37, 38, 39, 0, 80, 81, 82, 83,
       0, 0, 0, 40, 41, 42, 43, 44, 45, 46, 47, 0, 84, 85, 86, 87,
       0, 0, 0, 48, 49, 50, 51, 52, 53, 54, 55, 0, 88, 89, 90, 91,
       0, 0, 0, 56, 57, 58, 59, 60, 61, 62, 63, 0, 92, 93, 94, 95}};
  constexpr std::uint64_t kPlaces = 0xF7F8ull * 0x0001000100010001ull;  // 3..10 and 12..15
  for (int half4 = 0; half4 < 2; ++half4) {
    const __m512i digits = _mm512_maskz_permutex2var_epi8(
        kPlaces, integerDigits, _mm512_load_si512(kTails[half4]), fractionDigits);
    const __m512i tails = FieldTails4(digits, (negative >> (4 * half4)) & 15);
    // The lanes straight from the register (stored whole and read back in quarters, they
    // waited for the store).
    const __m128i lane[4] = {_mm512_maskz_extracti32x4_epi32(0xF, tails, 0),
                             _mm512_maskz_extracti32x4_epi32(0xF, tails, 1),
                             _mm512_maskz_extracti32x4_epi32(0xF, tails, 2),
                             _mm512_maskz_extracti32x4_epi32(0xF, tails, 3)};
#pragma GCC unroll 4
    for (int j = 0; j < 4; ++j) {
      char* slot = out + static_cast<std::size_t>(4 * half4 + j) * kMaxReal6TextLength;
      if (width <= 24)
        std::memcpy(slot, "        ", 8);
      else
        std::memset(slot, ' ', kMaxReal6TextLength);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(slot + width - 16), lane[j]);
    }
  }
  const std::uint64_t widths = 0x0101010101010101ull * static_cast<std::uint8_t>(width);
  std::memcpy(lengths, &widths, 8);
}

/// FastFieldsAvx2 eight at a time.
VORTAN_AVX512 std::size_t FastFieldsAvx512(const real6* values, std::size_t count, int width,
                                           char* out, std::uint8_t* lengths) {
  constexpr std::size_t kGroups = 8;
  __m512d units[kGroups];
  std::size_t i = 0;
  while (i + 8 <= count) {
    const std::size_t groups = std::min(kGroups, (count - i) / 8);
    std::uint64_t scaled = 0;  // 8 bits a group: the values the scaling must decide
    for (std::size_t g = 0; g < groups; ++g)
      scaled |= static_cast<std::uint64_t>(FieldUnits8(values + i + 8 * g, units[g])) << (8 * g);
    for (std::size_t g = 0; g < groups; ++g, i += 8) {
      WriteFields8(units[g], width, out + i * kMaxReal6TextLength, lengths + i);
      for (std::uint64_t m = (scaled >> (8 * g)) & 255; m != 0; m &= m - 1) {
        const std::size_t j = i + static_cast<std::size_t>(std::countr_zero(m));
        lengths[j] = static_cast<std::uint8_t>(
            FieldByScaling(values[j], width, out + j * kMaxReal6TextLength));
      }
    }
  }
  return i;
}
#endif

}  // namespace

std::size_t FormatRealTo(const real6& x, int width, int decimals, char* out) {
  std::uint64_t units;
  if (FastFieldFits(width, decimals) && DirectFieldUnits(x, units)) {
    WriteFastField(x.Negative(), units, width, out);
    return static_cast<std::size_t>(width);
  }
  return WriteField(Scale(x), width, decimals, out);
}

void FormatRealsTo(const real6* values, std::size_t count, int width, int decimals, char* out,
                   std::uint8_t* lengths) {
  if (FastFieldFits(width, decimals)) {
    std::size_t i = 0;
#ifdef VORTAN_FIELD_AVX2
    if (HasAvx2() && wideFieldsAllowed && HasAvx512Fields() && width >= 16)
      i = FastFieldsAvx512(values, count, width, out, lengths);
    if (HasAvx2() && width >= 16)
      i += FastFieldsAvx2(values + i, count - i, width, out + i * kMaxReal6TextLength,
                          lengths + i);
#endif
    for (; i < count; ++i)
      lengths[i] = static_cast<std::uint8_t>(
          FieldByOne(values[i], width, out + i * kMaxReal6TextLength));
    return;
  }
  constexpr std::size_t kChunk = 64;
  int exponent10[kChunk];
  std::uint64_t fixed[kChunk];
  for (std::size_t start = 0; start < count; start += kChunk) {
    const std::size_t n = count - start < kChunk ? count - start : kChunk;
    const real6* x = values + start;
    char* slot = out + start * kMaxReal6TextLength;
    // First every value's scaling, then every field: the values do not wait for each other.
    for (std::size_t i = 0; i < n; ++i) exponent10[i] = kDecimalExponent[x[i].Exponent()];
    Real6DecimalFixedPoints(x, n, exponent10, fixed);
    for (std::size_t i = 0; i < n; ++i, slot += kMaxReal6TextLength) {
      const Scaled scaled{x[i].Negative(), exponent10[i], fixed[i]};
      lengths[start + i] = static_cast<std::uint8_t>(WriteField(scaled, width, decimals, slot));
    }
  }
}

std::string FormatReal(real6 x, int width, int decimals) {
  std::string field(width > static_cast<int>(kMaxReal6TextLength)
                        ? static_cast<std::size_t>(width)
                        : kMaxReal6TextLength,
                    ' ');
  field.resize(FormatRealTo(x, width, decimals, field.data()));
  return field;
}

std::string PadLeft(std::string_view text, int width) {
  std::string r;
  if (width > 0 && text.size() < static_cast<std::size_t>(width))
    r.assign(static_cast<std::size_t>(width) - text.size(), ' ');
  r.append(text);
  return r;
}

bool TextToInteger(std::string_view t, std::int32_t& result) {
  std::size_t pos = 0;
  std::int32_t value;
  if (!ParseInteger(t, pos, value) || pos != t.size()) return false;
  result = value;
  return true;
}

bool TextToReal6(std::string_view t, real6& result) {
  std::size_t pos = 0;
  bool negative = false;
  if (pos < t.size() && (t[pos] == ' ' || t[pos] == '+' || t[pos] == '-')) {
    negative = t[pos] == '-';
    ++pos;
  }
  real6 acc{};
  int count;
  if (!AccumulateDigits(t, pos, acc, count) || count == 0) return false;
  int fractionDigits = 0;
  if (pos < t.size() && t[pos] == '.') {
    ++pos;
    if (!AccumulateDigits(t, pos, acc, fractionDigits) || fractionDigits == 0) return false;
  }
  std::int32_t exponent = 0;
  if (pos < t.size() && (t[pos] == 'E' || t[pos] == 'e')) {
    ++pos;
    if (!ParseInteger(t, pos, exponent) || exponent < -63 || exponent > 63) return false;
  }
  if (pos != t.size()) return false;
  int n = exponent - fractionDigits;
  if (n < -36) {
    if (!Real6ScalePow10(acc, -36, acc)) return false;
    n += 36;
  }
  if (!Real6ScalePow10(acc, n, acc)) return false;
  if (acc.IsZero()) {
    acc = real6{};
  } else if (negative) {
    acc.bytes[5] |= 0x80;
  }
  result = acc;
  return true;
}

std::int16_t ReadInteger(CharSource& in, std::string* tokenRead) {
  if (IoResult != 0) return 0;
  const auto token = CollectToken<32>(in);
  if (tokenRead != nullptr) tokenRead->assign(token.View());
  if (token.size == 0) return 0;
  std::int32_t value;
  if (!TextToInteger(token.View(), value)) {
    SetIoResult(106);
    return 0;
  }
  // The low 16 bits, as a signed number.
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value & 0xFFFF));
}

real6 ReadReal(CharSource& in, std::string* tokenRead) {
  if (IoResult != 0) return real6{};
  const auto token = CollectToken<64>(in);
  if (tokenRead != nullptr) tokenRead->assign(token.View());
  if (token.size == 0) return real6{};
  real6 value;
  if (!TextToReal6(token.View(), value)) {
    SetIoResult(106);
    return real6{};
  }
  return value;
}

std::string ReadText(CharSource& in, std::size_t maxLength) {
  std::string text;
  if (IoResult != 0) return text;
  if (maxLength > kShortStringMax) maxLength = kShortStringMax;
  int c;
  while (text.size() < maxLength && (c = in.Peek()) != kCR && c != kLF && c != kEndOfFileChar) {
    text.push_back(static_cast<char>(c));
    in.Advance();
  }
  return text;
}

void SkipLine(CharSource& in) {
  if (IoResult != 0) return;
  for (int c = in.Peek(); c != kEndOfFileChar; c = in.Peek()) {
    in.Advance();
    if (c == kLF) return;
    if (c == kCR) {
      if (in.Peek() == kLF) in.Advance();
      return;
    }
  }
}

bool WideListingFieldsInUse() {
#ifdef VORTAN_FIELD_AVX2
  return HasAvx2() && wideFieldsAllowed && HasAvx512Fields();
#else
  return false;
#endif
}

void AllowWideListingFieldsForTesting(bool allowed) {
#ifdef VORTAN_FIELD_AVX2
  wideFieldsAllowed = allowed;
#else
  (void)allowed;
#endif
}

}  // namespace vortan
