/*
 * Pins the six-byte real down to the bit and checks its arithmetic against exact integers. The
 * first tests compare worked results and range limits with literal byte strings, using small
 * helpers that turn reals into hex text and back. The later property tests draw seeded random
 * operands, redo each operation in 128-bit integers and check that the stored result is the exact
 * value cut off, not rounded. Range failures show up in two ways here: the operators and rounding
 * end in a run-time error, which a helper catches, while the scaling functions return false.
 */
#include "runtime/real6.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>

#include "platform/run_end.h"
#include "runtime/io_result.h"

namespace vortan {
namespace {

// Wide enough for what the tests compute exactly: a product of two 40-bit significands needs 80
// bits and 10^36 needs 120. The __extension__ prefix keeps pedantic builds from warning about the
// non-standard type.
__extension__ typedef unsigned __int128 Wide;

// Prints the bytes in stored order, so the exponent comes first and the byte holding the sign bit
// last. The buffer of four fits two digits, the blank and the terminating zero; the last blank is
// removed so that results match the literals exactly.
std::string Hex(const real6& x) {
  std::string s;
  char b[4];
  for (std::uint8_t byte : x.bytes) {
    std::snprintf(b, sizeof b, "%02X ", byte);
    s += b;
  }
  s.pop_back();
  return s;
}

// Inverse of Hex. The values go through unsigned ints because %x stores an unsigned int, not a
// byte. EXPECT is used since the ASSERT macros return without a value and so do not compile in a
// function that returns one.
real6 FromHex(const char* text) {
  real6 r;
  unsigned v[6];
  EXPECT_EQ(std::sscanf(text, "%x %x %x %x %x %x", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]), 6);
  for (int i = 0; i < 6; ++i) r.bytes[i] = static_cast<std::uint8_t>(v[i]);
  return r;
}

// A normalised significand lies in [2^39, 2^40), so these two are its lowest value and the first
// one above its range.
constexpr std::uint64_t kTwo39 = std::uint64_t{1} << 39;
constexpr std::uint64_t kTwo40 = std::uint64_t{1} << 40;

real6 Int(std::int32_t n) { return Real6FromInteger(n); }

// The value is significand x 2^(exponent - 168). For example exponent 129 with significand 2^39
// gives 2^39 x 2^-39 = 1.
real6 Parts(bool negative, int exponent, std::uint64_t significand) {
  return real6::FromParts(negative, exponent, significand);
}

// Runs the action and requires that it throws RunEnd with this code; returning normally is a
// failure too. Another kind of exception is not caught here and fails the test through the
// framework.
void ExpectRunTimeError(int code, const std::function<void()>& action) {
  try {
    action();
    ADD_FAILURE() << "expected runtime error " << code;
  } catch (const RunEnd& end) {
    EXPECT_EQ(end.kind, RunEnd::Kind::RunTimeError);
    EXPECT_EQ(end.exitCode, code);
  }
  // IoResult is global, so it is cleared to keep one expected failure from reaching the checks
  // that follow.
  IoResult = 0;
}

TEST(Real6Encoding, WorkedValues) {
  struct Case {
    real6 value;
    const char* bytes;
  } cases[] = {
      {Int(0), "00 00 00 00 00 00"},
      {Int(1), "81 00 00 00 00 00"},
      {Int(-1), "81 00 00 00 00 80"},
      {Int(2), "82 00 00 00 00 00"},
      {Real6Divide(Int(-5), Int(2)), "82 00 00 00 00 A0"},
      {Int(10), "84 00 00 00 00 20"},
      {Int(40), "86 00 00 00 00 20"},
      {Int(32767), "8F 00 00 00 FE 7F"},
      {Int(-32768), "90 00 00 00 00 80"},
      {Int(2147483647), "9F 00 FE FF FF 7F"},
      {Int(-2147483647 - 1), "A0 00 00 00 00 80"},
      // The decimal texts 1.4 and 0.1 are read as 14 / 10 and 1 / 10.
      {Real6Divide(Int(14), Int(10)), "81 33 33 33 33 33"},
      {Real6Divide(Int(1), Int(10)), "7D CC CC CC CC 4C"},
  };
  // Whole byte strings are compared, so a wrong last bit shows. 10 is 1.25 x 2^3: the exponent is
  // 129 + 3 = 0x84, and the top significand byte 0xA0 has its leading 1 replaced by the sign,
  // leaving 0x20. The string for 0.1 ends its repeating pattern in CC, where rounding to nearest
  // would give CD.
  for (const Case& c : cases) EXPECT_EQ(Hex(c.value), c.bytes);
}

TEST(Real6Encoding, PartsAndAccessors) {
  const real6 x = FromHex("82 00 00 00 00 A0");  // -2.5
  EXPECT_TRUE(x.Negative());
  EXPECT_EQ(x.Exponent(), 0x82);
  // The stored last byte A0 is the sign 0x80 plus 0x20. The accessor puts the implied leading 1
  // where the sign was, which happens to give 0xA0 again.
  EXPECT_EQ(x.Significand(), 0xA000000000u);
  EXPECT_EQ(real6::FromParts(true, 0x82, 0xA000000000u), x);
  // The largest positive value: every significand bit is set, and the top one is stored as the
  // clear sign bit.
  EXPECT_EQ(Hex(real6::FromParts(false, 0xFF, kTwo40 - 1)), "FF FF FF FF FF 7F");
  // An exponent byte of 0 alone makes a value zero, whatever the other five bytes hold.
  EXPECT_TRUE(FromHex("00 12 34 56 78 9A").IsZero());
}

// Each entry must be the 40-bit significand nearest to the exact power of ten.
TEST(Real6PowersOfTen, NearestToExactPower) {
  // Entry k stands for 10^(4k), kept exactly in 128 bits. That works up to 10^36; 10^40 would no
  // longer fit, so a longer table needs a wider type here.
  Wide power = 1;
  for (std::size_t k = 0; k < PowersOfTen.size(); ++k, power *= 10000) {
    int bits = 0;
    for (Wide p = power; p != 0; p >>= 1) ++bits;
    Wide significand;
    if (bits <= 40) {
      significand = power << (40 - bits);
      EXPECT_LE(k, 4u);
    } else {
      const int drop = bits - 40;
      significand = power >> drop;
      const Wide rest = power - (significand << drop);
      const Wide half = Wide{1} << (drop - 1);
      // In a tie two significands would be equally near and the expected entry would be undefined,
      // so the test stops instead of choosing one.
      ASSERT_NE(rest, half) << "tie at 10^" << 4 * k;
      if (rest > half) ++significand;
      // 10^16 has 54 bits and loses 14 of them here, but it is divisible by 2^16, so the dropped
      // bits are zeros.
      if (k <= 4) {
        EXPECT_EQ(rest, 0u) << "10^" << 4 * k << " should be exact";
      }
    }
    // Rounding up a significand of all ones gives 2^40, one bit too many. Halving it loses
    // nothing, and the exponent goes up by one to make up for it.
    if (significand == kTwo40) {
      significand >>= 1;
      ++bits;
    }
    // A number of this many bits has its top bit worth 2^(bits - 1), and 2^0 has exponent 129,
    // hence bits + 128. For 1 that is 1 + 128 = 129.
    const real6 expected = Parts(false, bits + 128, static_cast<std::uint64_t>(significand));
    EXPECT_EQ(Hex(PowersOfTen[k]), Hex(expected)) << "10^" << 4 * k;
  }
  EXPECT_EQ(Hex(PowersOfTen[9]), "F8 C9 7B CE 97 40");
}

TEST(Real6Arithmetic, WorkedResults) {
  const real6 tenth = Real6Divide(Int(1), Int(10));
  const real6 fifth = Real6Divide(Int(2), Int(10));
  const real6 onePointFour = Real6Divide(Int(14), Int(10));
  const real6 one = Int(1);
  // Also cut off: the next bits of 1/3 would round the last byte up to AB.
  EXPECT_EQ(Hex(Real6Divide(one, Int(3))), "7F AA AA AA AA 2A");
  EXPECT_EQ(Hex(Real6Add(tenth, fifth)), "7F 99 99 99 99 19");
  EXPECT_EQ(Hex(Real6Multiply(onePointFour, Int(3))), "83 66 66 66 66 06");
  const real6 twoToMinus40 = Parts(false, 129 - 40, kTwo39);
  const real6 twoToMinus41 = Parts(false, 129 - 41, kTwo39);
  // The last place of 1 is worth 2^-39. An addend 40 exponents lower is shifted out completely,
  // even though it is exactly half of that place.
  EXPECT_EQ(Real6Add(one, twoToMinus40), one);
  // The same holds when subtracting, although 1 - 2^-41 lies below 1: the result is not the exact
  // difference cut off, but the larger operand itself.
  EXPECT_EQ(Real6Subtract(one, twoToMinus41), one);
  // The carry out of the top bit loses the sum's lowest bit.
  EXPECT_EQ(Hex(Real6Add(one, Parts(false, 129, kTwo39 + 1))), "82 00 00 00 00 00");
}

// Zero is recognised by its exponent byte on either side of each operator, so the stray bytes must
// not leak into a sum or product. Subtracting from zero has to flip the sign of x, turning the
// last byte 86 into 06, and 0 / 0 is a division by zero like any other.
TEST(Real6Arithmetic, ZeroWithStrayBytes) {
  const real6 junkZero = FromHex("00 12 34 56 78 9A");
  const real6 x = FromHex("83 66 66 66 66 86");
  EXPECT_EQ(Hex(Real6Multiply(x, junkZero)), "00 00 00 00 00 00");
  EXPECT_EQ(Real6Multiply(junkZero, x), junkZero);
  EXPECT_EQ(Real6Add(x, junkZero), x);
  EXPECT_EQ(Real6Add(junkZero, x), x);
  EXPECT_EQ(Real6Subtract(x, junkZero), x);
  EXPECT_EQ(Hex(Real6Subtract(junkZero, x)), "83 66 66 66 66 06");
  EXPECT_EQ(Real6Divide(junkZero, x), junkZero);
  ExpectRunTimeError(200, [&] { Real6Divide(x, junkZero); });
  ExpectRunTimeError(200, [&] { Real6Divide(Int(0), Int(0)); });
}

TEST(Real6Arithmetic, CancellationGivesPlainZero) {
  // The values include both ends of the exponent range. A result with a leftover sign or exponent
  // would fail, since all six bytes must be zero.
  for (real6 x : {Int(1), Int(-7), FromHex("FF FF FF FF FF FF"), FromHex("01 00 00 00 00 80")}) {
    EXPECT_EQ(Hex(Real6Subtract(x, x)), "00 00 00 00 00 00") << Hex(x);
    real6 negated = x;
    // Flips the sign bit, so the same cancellation is reached through addition.
    negated.bytes[5] ^= 0x80;
    EXPECT_EQ(Hex(Real6Add(negated, x)), "00 00 00 00 00 00") << Hex(x);
  }
  // Equal exponents, different signs: the sign of the larger significand.
  EXPECT_EQ(Real6Add(Int(3), Int(-2)), Int(1));
  EXPECT_EQ(Real6Add(Int(-3), Int(2)), Int(-1));
  EXPECT_EQ(Real6Add(Int(2), Int(-3)), Int(-1));
}

TEST(Real6Arithmetic, FarApartOperandsReturnTheLargerUnchanged) {
  // The last byte 9A has the sign bit set, so the larger operand is negative, and the small ones
  // are tried with both signs.
  const real6 large = FromHex("C0 12 34 56 78 9A");
  for (int d : {40, 41, 100}) {
    // The largest significand is used, so nothing may be rounded up into the last place even when
    // the discarded part is almost a whole unit.
    const real6 small = Parts(false, 0xC0 - d, kTwo40 - 1);
    const real6 smallNegative = Parts(true, 0xC0 - d, kTwo40 - 1);
    EXPECT_EQ(Real6Add(large, small), large) << d;
    EXPECT_EQ(Real6Add(small, large), large) << d;
    EXPECT_EQ(Real6Add(smallNegative, large), large) << d;
    EXPECT_EQ(Real6Subtract(large, small), large) << d;
  }
  // 39 apart the smaller still counts: its top bit lands on the last place.
  EXPECT_EQ(Hex(Real6Add(Int(1), Parts(false, 129 - 39, kTwo39))), "81 01 00 00 00 00");
}

// Any character other than the three named ones means division.
real6 Apply(char op, real6 a, real6 b) {
  switch (op) {
    case '+':
      return Real6Add(a, b);
    case '-':
      return Real6Subtract(a, b);
    case '*':
      return Real6Multiply(a, b);
    default:
      return Real6Divide(a, b);
  }
}

TEST(Real6Arithmetic, OverflowAndUnderflowLimits) {
  // The largest magnitude is (2^40 - 1) x 2^87, about 1.7 x 10^38; the smallest is 2^-128, here
  // with a minus sign so that a sign surviving underflow would be seen.
  const real6 max = FromHex("FF FF FF FF FF 7F");
  const real6 maxNegative = FromHex("FF FF FF FF FF FF");
  const real6 tiny = FromHex("01 00 00 00 00 80");
  struct Overflow {
    char op;
    real6 a, b;
  } overflows[] = {
      {'+', max, max},
      {'-', max, maxNegative},
      {'*', max, Int(2)},
      // e(a) + e(b) - 128 = 256, although the product alone would come back to 255.
      {'*', Parts(false, 192, kTwo39), Parts(false, 192, kTwo39)},
      {'/', max, FromHex("01 00 00 00 00 00")},
      // e = 255, then M(a) >= M(b) lifts it to 256.
      {'/', Parts(false, 0xFF, kTwo39), Parts(false, 0x80, kTwo39)},
  };
  for (const Overflow& c : overflows) {
    ExpectRunTimeError(205, [&] { Apply(c.op, c.a, c.b); });
  }
  // The exponent byte of results at the edges of the range; 0 means six zero bytes.
  struct Edge {
    char op;
    real6 a, b;
    int exponent;
  } edges[] = {
      {'*', Parts(false, 192, kTwo40 - 1), Parts(false, 191, kTwo40 - 1), 0xFF},
      {'/', Parts(false, 0xFF, kTwo39), Parts(false, 0x80, kTwo39 + 1), 0xFF},
      {'*', tiny, tiny, 0},
      {'/', tiny, max, 0},
      // e(a) - e(b) + 128 = 0: zero unless M(a) >= M(b) lifts the exponent to 1.
      {'/', Parts(true, 1, kTwo39 + 7), Parts(false, 129, kTwo39 + 9), 0},
      {'/', Parts(true, 1, kTwo39 + 9), Parts(false, 129, kTwo39 + 7), 1},
      // e(a) + e(b) - 128 = 1: a small product loses its exponent, a large one keeps it.
      {'*', Parts(true, 64, kTwo39 + 12345), Parts(false, 65, kTwo39), 0},
      {'*', Parts(false, 64, kTwo40 - 1), Parts(false, 65, kTwo40 - 1), 1},
      {'*', Parts(true, 63, kTwo40 - 1), Parts(false, 65, kTwo40 - 1), 0},
      // A difference of 1 needs 39 left shifts: from exponent 40 it ends at 1, from 39 at 0.
      {'-', Parts(false, 40, kTwo39 + 1), Parts(false, 40, kTwo39), 1},
      {'-', Parts(true, 39, kTwo39 + 1), Parts(true, 39, kTwo39), 0},
      {'-', Parts(true, 38, kTwo39 + 3), Parts(true, 38, kTwo39), 0},
      {'-', Parts(false, 1, kTwo39 + 1), Parts(false, 1, kTwo39), 0},
  };
  // Underflow is not an error: the result becomes plain zero, while overflow above ends in error
  // 205.
  for (const Edge& c : edges) {
    const real6 r = Apply(c.op, c.a, c.b);
    const std::string what = Hex(c.a) + " " + c.op + " " + Hex(c.b);
    if (c.exponent == 0) {
      EXPECT_EQ(Hex(r), "00 00 00 00 00 00") << what;
    } else {
      EXPECT_EQ(r.Exponent(), c.exponent) << what;
    }
  }
}

TEST(Real6Round, Table) {
  // 0.49999999 = floor(0.49999999 x 2^41) x 2^-41, in [1/4, 1/2).
  const real6 justBelowHalf =
      Parts(false, 127, static_cast<std::uint64_t>((Wide{49999999} << 41) / 100000000));
  const real6 half = Parts(false, 128, kTwo39);
  real6 minusHalf = half;
  minusHalf.bytes[5] |= 0x80;
  struct Case {
    real6 value;
    std::int32_t rounded;
  } cases[] = {
      {Int(0), 0},
      {half, 1},
      {minusHalf, -1},
      {Real6Divide(Int(3), Int(2)), 2},
      {Real6Divide(Int(5), Int(2)), 3},
      {Real6Divide(Int(-5), Int(2)), -3},
      {justBelowHalf, 0},
      {Real6Divide(Int(4999), Int(10000)), 0},
      // 2^31 - 0.6, truncated to 40 bits.
      {Parts(false, 159, kTwo40 - 308), 2147483647},
      {Int(2147483647), 2147483647},
      {Int(-2147483647), -2147483647},
  };
  // Halves go away from zero: 2.5 gives 3 and -2.5 gives -3, where rounding to even would give 2.
  // At exponent 159 one unit of the significand is 1/512, so 2^40 - 308 lies 308/512, about 0.6,
  // below 2^31.
  for (const Case& c : cases) EXPECT_EQ(Real6Round(c.value), c.rounded) << Hex(c.value);
  // 2^31 - 0.5 rounds to 2^31, out of range.
  ExpectRunTimeError(207, [] { Real6Round(Parts(false, 159, kTwo40 - 256)); });
  // -2^31 would fit an int32, but the accepted range is symmetric, so it is refused like +2^31.
  ExpectRunTimeError(207, [] { Real6Round(Int(-2147483647 - 1)); });
  ExpectRunTimeError(207, [] { Real6Round(FromHex("FF FF FF FF FF 7F")); });
}

TEST(Real6Round, IntegersRoundTrip) {
  std::mt19937_64 rng(11);
  for (int i = 0; i < 2000; ++i) {
    // The random shift spreads the numbers over all bit lengths instead of mostly large ones. The
    // mask keeps n non-negative and at most 2^31 - 1, so negating it cannot overflow.
    const auto n = static_cast<std::int32_t>((static_cast<std::uint32_t>(rng()) & 0x7FFFFFFFu) >>
                                             (rng() % 32));
    const std::int32_t signedN = (rng() & 1) ? n : -n;
    EXPECT_EQ(Real6Round(Int(signedN)), signedN);
  }
}

TEST(Real6Times10, MatchesMultiplyByTenAndReportsOverflow) {
  std::mt19937_64 rng(7);
  const real6 ten = Int(10);
  for (int i = 0; i < 5000; ++i) {
    // Multiplying by ten raises the exponent by 3 or 4, so starting at 250 or below it ends at 254
    // at most and these calls must succeed.
    const real6 a =
        Parts(false, 1 + static_cast<int>(rng() % 250), kTwo39 | (rng() & (kTwo39 - 1)));
    real6 r;
    ASSERT_TRUE(Real6Times10(a, r));
    EXPECT_EQ(Hex(r), Hex(Real6Multiply(a, ten))) << Hex(a);
  }
  real6 r;
  EXPECT_TRUE(Real6Times10(real6{}, r));
  EXPECT_TRUE(r.IsZero());
  // Only the resulting exponent counts: 252 + 3 fits, a carry to 256 does not.
  ASSERT_TRUE(Real6Times10(Parts(false, 252, kTwo39), r));
  EXPECT_EQ(Hex(r), "FF 00 00 00 00 20");
  EXPECT_FALSE(Real6Times10(Parts(false, 252, kTwo40 - 1), r));
}

TEST(Real6ScalePow10, RangeAndFailures) {
  real6 r;
  // Powers beyond 38 in either direction are refused by the return value, without a run-time
  // error.
  EXPECT_FALSE(Real6ScalePow10(Int(1), 39, r));
  EXPECT_FALSE(Real6ScalePow10(Int(1), -39, r));
  ASSERT_TRUE(Real6ScalePow10(Int(7), 3, r));
  EXPECT_EQ(r, Int(7000));
  ASSERT_TRUE(Real6ScalePow10(Int(7000), -3, r));
  EXPECT_EQ(r, Int(7));
  ASSERT_TRUE(Real6ScalePow10(Int(123), 0, r));
  EXPECT_EQ(r, Int(123));
  // 1 x 10^38 overflows on the exponent sum; 10 x 10^37 does not.
  EXPECT_FALSE(Real6ScalePow10(Int(1), 38, r));
  // 10 has exponent 132 and 10^37 has 251, so the sum less 128 is 255 and fits. For 1 x 10^38 it
  // is 129 + 255 - 128 = 256, although 10^38 itself could be stored.
  ASSERT_TRUE(Real6ScalePow10(Int(10), 37, r));
  EXPECT_EQ(r.Exponent(), 0xFF);
  ASSERT_TRUE(Real6ScalePow10(Int(1), -38, r));
  EXPECT_EQ(r.Exponent(), 129 - 127);  // 10^-38 lies in [2^-127, 2^-126)
  // The powers between table entries come from repeated multiplication by ten.
  for (int n = 0; n <= 16; ++n) {
    Wide exact = 1;
    for (int i = 0; i < n; ++i) exact *= 10;
    ASSERT_TRUE(Real6ScalePow10(Int(1), n, r));
    const int e = r.Exponent();
    // Both sides are 10^n scaled by 2^39, which keeps the comparison in integers. At n = 16 that
    // takes 93 bits.
    EXPECT_EQ(static_cast<Wide>(r.Significand()) << (e - 129), exact << 39) << n;
  }
}

// Random operands of both signs with exponents in [lo, hi].
class RandomReals {
 public:
  explicit RandomReals(std::uint64_t seed) : rng_(seed) {}
  real6 Next(int lo, int hi) {
    // Both bounds are included; equal bounds give a fixed exponent.
    const int e = lo + static_cast<int>(rng_() % static_cast<std::uint64_t>(hi - lo + 1));
    std::uint64_t fraction = rng_() & (kTwo39 - 1);
    // Some significands at the extremes, where carries and borrows happen.
    switch (rng_() % 8) {
      case 0:
        fraction = 0;
        break;
      case 1:
        fraction = kTwo39 - 1;
        break;
      default:
        break;
    }
    // Setting bit 39 normalises the significand, so no operand drawn here is zero as long as the
    // exponent is at least 1.
    return Parts((rng_() & 1) != 0, e, kTwo39 | fraction);
  }
  // Extra draws come from the same generator, so a run still depends on its seed alone.
  std::mt19937_64& Engine() { return rng_; }

 private:
  std::mt19937_64 rng_;
};

// R = Mr x 2^er against an exact value V x 2^base (V, base given): Mr is a normalised
// significand and R <= V x 2^base < R + one unit in R's last place, all on exponents of the
// stored form.
void ExpectTruncationOf(const real6& r, Wide exact, int exactExponent, const std::string& what) {
  ASSERT_FALSE(r.IsZero()) << what;
  const Wide m = r.Significand();
  const int shift = r.Exponent() - exactExponent;
  // The bounds come before the shifts because a negative count is undefined and a larger one could
  // push 40-bit values out of 128 bits. A failed ASSERT leaves this helper only; the caller goes
  // on.
  ASSERT_GE(shift, 0) << what;
  ASSERT_LE(shift, 80) << what;
  EXPECT_LE(m << shift, exact) << what;
  EXPECT_LT(exact, (m + 1) << shift) << what;
}

TEST(Real6Properties, MultiplyIsExactProductTruncated) {
  RandomReals random(1);
  // With exponents from 70 to 185 the result's exponent stays between 11 and 242, so neither
  // overflow nor underflow can disturb the comparison.
  for (int i = 0; i < 20000; ++i) {
    const real6 a = random.Next(70, 185);
    const real6 b = random.Next(70, 185);
    const real6 r = Real6Multiply(a, b);
    // a x b = Ma x Mb x 2^(ea + eb - 336) = (Ma x Mb) x 2^(er - 168) with er = ea + eb - 168.
    const Wide exact = static_cast<Wide>(a.Significand()) * b.Significand();
    const std::string what = Hex(a) + " * " + Hex(b);
    ExpectTruncationOf(r, exact, a.Exponent() + b.Exponent() - 168, what);
    EXPECT_EQ(r.Negative(), a.Negative() != b.Negative()) << what;
  }
}

TEST(Real6Properties, DivideIsExactQuotientTruncated) {
  RandomReals random(2);
  for (int i = 0; i < 20000; ++i) {
    const real6 a = random.Next(70, 185);
    const real6 b = random.Next(70, 185);
    const real6 r = Real6Divide(a, b);
    const std::string what = Hex(a) + " / " + Hex(b);
    ASSERT_FALSE(r.IsZero()) << what;
    // a / b = (Ma / Mb) x 2^(ea - eb); R = Mr x 2^(er - 168). With t = ea - eb + 168 - er:
    // Mr x Mb <= Ma x 2^t < (Mr + 1) x Mb.
    const int t = a.Exponent() - b.Exponent() + 168 - r.Exponent();
    ASSERT_GE(t, 0) << what;
    ASSERT_LE(t, 60) << what;
    // Multiplying out by Mb avoids a division whose own truncation would blur the check. The
    // bounds on t keep the shifted value within 100 bits.
    const Wide scaled = static_cast<Wide>(a.Significand()) << t;
    const Wide mr = r.Significand();
    EXPECT_LE(mr * b.Significand(), scaled) << what;
    EXPECT_LT(scaled, (mr + 1) * b.Significand()) << what;
    EXPECT_EQ(r.Negative(), a.Negative() != b.Negative()) << what;
  }
}

TEST(Real6Properties, SameSignAddIsExactSumTruncated) {
  RandomReals random(3);
  for (int i = 0; i < 20000; ++i) {
    real6 a = random.Next(100, 160);
    // The distance runs from -45 to 45, so it includes gaps of 40 and more where the smaller
    // operand vanishes.
    const int eb = a.Exponent() + static_cast<int>(random.Engine()() % 91) - 45;
    // Only the significand of this draw is used; the sign is taken from a and the exponent from
    // the line above.
    real6 b = Parts(a.Negative(), eb, random.Next(1, 1).Significand());
    const real6 r = Real6Add(a, b);
    const int base = std::min(a.Exponent(), b.Exponent());
    const Wide exact = (static_cast<Wide>(a.Significand()) << (a.Exponent() - base)) +
                       (static_cast<Wide>(b.Significand()) << (b.Exponent() - base));
    const std::string what = Hex(a) + " + " + Hex(b);
    ExpectTruncationOf(r, exact, base, what);
    EXPECT_EQ(r.Negative(), a.Negative()) << what;
  }
}

TEST(Real6Properties, DifferentSignAddSubtractsTheAlignedOperand) {
  RandomReals random(4);
  for (int i = 0; i < 20000; ++i) {
    const real6 a = random.Next(60, 160);
    // At most 39 apart, so the smaller operand still reaches the last place or higher. Results
    // stay far above exponent 0, since cancellation costs at most 39 of at least 60.
    const int eb = a.Exponent() + static_cast<int>(random.Engine()() % 79) - 39;
    const real6 b = Parts(!a.Negative(), eb, random.Next(1, 1).Significand());
    const real6 r = Real6Add(a, b);
    const std::string what = Hex(a) + " + " + Hex(b);
    // The larger operand less the smaller one with its bits below the larger one's last
    // place dropped, exactly; with equal exponents exact.
    const bool aLarge = a.Exponent() > b.Exponent() ||
                        (a.Exponent() == b.Exponent() && a.Significand() > b.Significand());
    const real6& large = aLarge ? a : b;
    const real6& small = aLarge ? b : a;
    const int d = large.Exponent() - small.Exponent();
    // Bits are dropped before subtracting, so the result can be slightly larger than the exact
    // difference; that is why the truncation helper is not used here.
    const std::uint64_t diff = large.Significand() - (small.Significand() >> d);
    if (diff == 0) {
      EXPECT_EQ(Hex(r), "00 00 00 00 00 00") << what;
      continue;
    }
    ASSERT_FALSE(r.IsZero()) << what;
    const int shift = large.Exponent() - r.Exponent();
    ASSERT_GE(shift, 0) << what;
    // The left shift that normalises after cancellation must bring in zeros, not the bits dropped
    // earlier.
    EXPECT_EQ(static_cast<Wide>(r.Significand()), static_cast<Wide>(diff) << shift) << what;
    EXPECT_EQ(r.Negative(), large.Negative()) << what;
  }
}

TEST(Real6Properties, SubtractIsAddOfTheNegation) {
  RandomReals random(5);
  for (int i = 0; i < 2000; ++i) {
    const real6 a = random.Next(100, 140);
    real6 b = random.Next(100, 140);
    const real6 difference = Real6Subtract(a, b);
    // The operands drawn are non-zero, so flipping the sign bit is a true negation.
    b.bytes[5] ^= 0x80;
    EXPECT_EQ(difference, Real6Add(a, b));
  }
}

}  // namespace
}  // namespace vortan
