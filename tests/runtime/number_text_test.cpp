/*
 * Checks the conversions between numbers and text in both directions, and the reading of numbers
 * and lines from a character stream. The formatting and parsing tests use fixed tables, exact
 * 128-bit arithmetic or seeded random values that must survive a round trip. Expected reals are
 * mostly built by integer conversion and division or from raw parts, so that the parser is not its
 * own judge. The stream tests share the global IoResult, which turns later reads into no-ops once
 * it is set; they therefore run in a fixture that clears it.
 */
#include "runtime/number_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "runtime/io_result.h"

namespace vortan {
namespace {

// Unsigned 128-bit arithmetic keeps the reference values exact: a 40-bit significand times 10^11
// needs up to 77 bits, and the largest real needs 127.
__extension__ typedef unsigned __int128 Wide;

// Gives the bytes in storage order, exponent byte first and the byte holding the sign last, so a
// mismatch shows as readable text. Each step writes three characters and a terminator, which fills
// b exactly; the last blank is then dropped.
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

// A text that fails to parse is reported but does not stop the caller, so this suits literals that
// are expected to be valid.
real6 Read(std::string_view text) {
  real6 r;
  EXPECT_TRUE(TextToReal6(text, r)) << text;
  return r;
}

real6 Int(std::int32_t n) { return Real6FromInteger(n); }

// IoResult is global and outlives a test. An error left in it would make the reads of the next
// test return nothing, hence the reset on both sides.
class NumberTextTest : public ::testing::Test {
 protected:
  void SetUp() override { IoResult = 0; }
  void TearDown() override { IoResult = 0; }
};

TEST(IntegerToText, Forms) {
  EXPECT_EQ(IntegerToText(0), "0");
  EXPECT_EQ(IntegerToText(-5), "-5");
  EXPECT_EQ(IntegerToText(32767), "32767");
  EXPECT_EQ(IntegerToText(2147483647), "2147483647");
  // Written as a subtraction because 2147483648 does not fit an int, so the minimum has no direct
  // int literal.
  EXPECT_EQ(IntegerToText(-2147483647 - 1), "-2147483648");
  // The width is a minimum: a longer number is written whole, and a zero or negative width adds no
  // padding.
  EXPECT_EQ(FormatInteger(12345, 3), "12345");
  EXPECT_EQ(FormatInteger(-5, 3), " -5");
  EXPECT_EQ(FormatInteger(0, 0), "0");
  EXPECT_EQ(FormatInteger(7, 4), "   7");
  EXPECT_EQ(PadLeft("abc", -2), "abc");
}

TEST(Real6ToText, FieldOfTenWithFourDecimals) {
  struct Case {
    const char* read;
    const char* written;
  } cases[] = {
      {"0", "    0.0000"},         {"0.1", "    0.1000"},
      {"12345.678", "12345.6780"}, {"123456", "123456.0000"},
      {"-1.25", "   -1.2500"},     {"0.00005", "    0.0000"},  // stored slightly below 5e-5
      {"0.00006", "    0.0001"},   {"0.000006", "    0.0000"},
      {"-0.00004", "   -0.0000"},  {"9.99996", "   10.0000"},
      {"99.99996", "  100.0000"},  {"9.99995", "    9.9999"},
      {"1E-10", "    0.0000"},
  };
  // Rounding can add an integer digit, and the padding must shrink with it: 9.99996 becomes
  // 10.0000 with three blanks instead of four. 123456.0000 has 11 characters and overruns the
  // field uncut. -0.00004 keeps its sign although its printed digits are all zero.
  for (const Case& c : cases) EXPECT_EQ(FormatReal(Read(c.read), 10, 4), c.written) << c.read;
}

TEST(Real6ToText, HalvesRoundUpInMagnitude) {
  // The value is significand x 2^(exponent - 168), here 2^(39 + 124 - 168) = 2^-5. It is exact in
  // binary, so the fifth decimal is a true half and not a neighbour of one.
  const real6 thirtySecond = real6::FromParts(false, 124, std::uint64_t{1} << 39);  // 0.03125
  real6 minusThirtySecond = thirtySecond;
  // The top bit of the last byte is the sign; the rest of that byte belongs to the significand.
  minusThirtySecond.bytes[5] |= 0x80;
  EXPECT_EQ(Real6ToText(thirtySecond, 4), "0.0313");
  EXPECT_EQ(Real6ToText(minusThirtySecond, 4), "-0.0313");
  const real6 half = real6::FromParts(false, 128, std::uint64_t{1} << 39);
  EXPECT_EQ(Real6ToText(half, 0), "1");
  // 2.5 tells the rule apart from rounding halves to even, which would give 2; the same holds for
  // 0.5 above, which would give 0.
  EXPECT_EQ(Real6ToText(Real6Divide(Int(5), Int(2)), 0), "3");
  EXPECT_EQ(Real6ToText(Real6Divide(Int(-5), Int(2)), 0), "-3");
  EXPECT_EQ(Real6ToText(Real6Divide(Int(2), Int(5)), 0), "0");
  EXPECT_EQ(Real6ToText(Real6Divide(Int(-5), Int(2)), 1), "-2.5");
}

TEST(Real6ToText, SignificantDigitsAndDecimals) {
  EXPECT_EQ(FormatReal(Read("1E10"), 18, 4), "  10000000000.0000");
  // Only 11 significant digits come from the value.
  EXPECT_EQ(FormatReal(Read("123456789.123"), 18, 4), "    123456789.1200");
  const real6 third = Real6Divide(Int(1), Int(3));
  EXPECT_EQ(Real6ToText(third, 11), "0.33333333333");
  // Asking for 30 decimals yields 11, so the number of decimals is capped as well as the
  // significant digits.
  EXPECT_EQ(Real6ToText(third, 30), "0.33333333333");
  EXPECT_EQ(Real6ToText(Int(-7), 0), "-7");
  EXPECT_EQ(Real6ToText(real6{}, 11), "0.00000000000");
  EXPECT_EQ(Real6ToText(real6::FromParts(false, 1, std::uint64_t{1} << 39), 11), "0.00000000000");
  // The largest value, (2^40 - 1) x 2^87, is about 1.7014118346E38: 11 digits from the value, then
  // 28 zeros to fill the 39 places.
  EXPECT_EQ(Real6ToText(real6::FromParts(false, 255, (std::uint64_t{1} << 40) - 1), 0),
            "17014118346" + std::string(28, '0'));
}

// Every binade, against the exact value: at most 11 significant digits, each print within
// 1e-10 of the value (relative) or one unit in the 11th decimal.
TEST(Real6ToText, CloseToExactValueInEveryBinade) {
  std::mt19937_64 rng(21);
  constexpr std::uint64_t kTwo39 = std::uint64_t{1} << 39;
  const Wide tenTo11 = 100000000000u;
  const Wide tenTo10 = 10000000000u;
  for (int e = 1; e <= 255; ++e) {
    // The lowest and highest significand of the binade, then two random ones. Bit 39 is set in
    // each, as a normalized significand requires.
    for (std::uint64_t m : {kTwo39, 2 * kTwo39 - 1, kTwo39 | (rng() & (kTwo39 - 1)),
                            kTwo39 | (rng() & (kTwo39 - 1))}) {
      const real6 x = real6::FromParts(false, e, m);
      const std::string text = Real6ToText(x, 11);
      const auto point = text.find('.');
      ASSERT_NE(point, std::string::npos) << text;
      ASSERT_EQ(text.size() - point - 1, 11u) << text;
      Wide integerPart = 0;
      for (std::size_t i = 0; i < point; ++i) integerPart = integerPart * 10 + (text[i] - '0');
      Wide fraction = 0;
      for (std::size_t i = point + 1; i < text.size(); ++i)
        fraction = fraction * 10 + (text[i] - '0');
      Wide printed, exact;
      if (e >= 169) {  // x >= 2^40: no decimals can be significant
        EXPECT_EQ(fraction, 0u) << text;
        printed = integerPart;
        // The largest shift is 255 - 168 = 87, which puts a 40-bit significand into 127 bits, so
        // nothing is lost.
        exact = static_cast<Wide>(m) << (e - 168);
      } else {
        printed = integerPart * tenTo11 + fraction;
        const int shift = 168 - e;
        // Both sides are counted in units of 10^-11. For 1.0, e is 129 and m is 2^39, so 2^39 x
        // 10^11 >> 39 gives 10^11. Shifting a 128-bit type by 128 or more is undefined, and since
        // the product stays below 2^77 the result would be 0 there anyway.
        exact = shift >= 128 ? 0 : (static_cast<Wide>(m) * tenTo11) >> shift;
      }
      // Wide is unsigned, so the smaller must be taken from the larger or the difference would
      // wrap.
      const Wide error = printed > exact ? printed - exact : exact - printed;
      // The relative part vanishes for small values, where the added 1 still allows one unit in
      // the last decimal.
      EXPECT_LE(error, exact / tenTo10 + 1) << "e=" << e << " " << text;
      real6 negative = x;
      negative.bytes[5] |= 0x80;
      EXPECT_EQ(Real6ToText(negative, 11), "-" + text);
    }
  }
}

TEST(TextToInteger, Table) {
  struct Case {
    const char* text;
    std::int32_t value;
  } numbers[] = {
      {"0", 0},
      {"123", 123},
      {"+7", 7},
      {"-7", -7},
      {"$10", 16},
      {"$ff", 255},
      {"-$10", -16},
      {"$FFFFFFFF", -1},
      {"$7fffffff", 2147483647},
      {"2147483647", 2147483647},
      {"-2147483647", -2147483647},
      {"0000000000000000000000012", 12},
  };
  for (const Case& c : numbers) {
    // A starting value found nowhere in the table shows that success really stores a result; in
    // the second loop it shows that failure leaves the variable alone.
    std::int32_t v = 12345;
    EXPECT_TRUE(TextToInteger(c.text, v)) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
  // Decimal magnitudes stop at 2147483647 for either sign, so -2147483648 is refused, while
  // hexadecimal takes any 32-bit pattern and $FFFFFFFF is -1. Blanks are refused even in front.
  for (const char* text : {"", "-", "+", "$", "-$", "2147483648", "-2147483648", "$100000000",
                           "12a", "1 2", " 1", "1.0", "--1", "+-1", "0x10", "$1G"}) {
    std::int32_t v = 12345;
    EXPECT_FALSE(TextToInteger(text, v)) << text;
    EXPECT_EQ(v, 12345) << text;
  }
}

TEST(TextToReal6, Numbers) {
  struct Case {
    const char* text;
    real6 value;
  } cases[] = {
      {"1E3", Int(1000)},
      {"1e3", Int(1000)},
      {"+7", Int(7)},
      {" 5", Int(5)},
      {"00012", Int(12)},
      {"1.5E+2", Int(150)},
      {"1.5e-0", Real6Divide(Int(3), Int(2))},
      {"-2.5", Real6Divide(Int(-5), Int(2))},
      {"1E-3", Real6Divide(Int(1), Int(1000))},
      {"1E$A", Read("10000000000")},
      {"-0", real6{}},
      {"-0.000", real6{}},
      {"0E38", real6{}},
      {"1E-40", real6{}},
      {"1E-63", real6{}},
  };
  // Comparing bytes, not values, pins down the last bit and requires a typed minus zero to become
  // the all-zero pattern.
  for (const Case& c : cases) EXPECT_EQ(Hex(Read(c.text)), Hex(c.value)) << c.text;
  // Below 10^-36 the scaling goes in two steps, each truncating.
  struct Small {
    const char* text;
    std::int32_t digits;
    int n;
  } smalls[] = {{"3E-37", 3, -37}, {"7E-38", 7, -38}, {"0.5E-36", 5, -37}, {"123E-40", 123, -40}};
  for (const Small& c : smalls) {
    real6 expected;
    ASSERT_TRUE(Real6ScalePow10(Int(c.digits), -36, expected));
    // The second step makes up the remaining power: 123E-40 is scaled by -36 and then by -4.
    // 0.5E-36 counts as 5 x 10^-37, so its second step is -1.
    ASSERT_TRUE(Real6ScalePow10(expected, c.n + 36, expected));
    EXPECT_EQ(Hex(Read(c.text)), Hex(expected)) << c.text;
  }
  // The significand of 0.1 is CCCCCCCCCC followed by more C digits. Truncation keeps the final CC
  // where rounding to nearest would give CD; the top byte shows as 4C because its sign bit is
  // clear.
  EXPECT_EQ(Hex(Read("0.1")), "7D CC CC CC CC 4C");
  EXPECT_EQ(Hex(Read("1.4")), "81 33 33 33 33 33");
  EXPECT_EQ(Hex(Real6Add(Read("0.1"), Read("0.2"))), "7F 99 99 99 99 19");
  // 10E37 is about 1.0E38, the top binade.
  const real6 big = Read("10E37");
  EXPECT_EQ(big.Exponent(), 0xFF);
  EXPECT_EQ(Real6ToText(big, 0).substr(0, 12), "100000000000");
}

TEST(TextToReal6, NotNumbers) {
  const std::string fortyDigits(40, '9');
  // The written exponent has limits of its own: 1E38 is refused though 10E37, the same value, is
  // accepted, and 0E39 is refused though it would be zero. One leading blank is allowed, two are
  // not. Forty digits exceed the range and must give false.
  for (std::string text : {"",
                           ".5",
                           "5.",
                           "1,5",
                           "1E",
                           "1E+",
                           "1E$",
                           "1E64",
                           "1E-64",
                           "1E38",
                           "0E39",
                           "-",
                           "+",
                           "+-1",
                           "  5",
                           "1.5.2",
                           "1e3x",
                           "1E2.5",
                           "E5",
                           fortyDigits.c_str(),
                           "1234567890123456789012345678901234567890"}) {
    real6 r = Int(99);
    EXPECT_FALSE(TextToReal6(text, r)) << text;
    EXPECT_EQ(r, Int(99)) << text;
  }
}

TEST(NumberTextProperties, IntegersRoundTrip) {
  std::mt19937_64 rng(5);
  for (int i = 0; i < 5000; ++i) {
    // The random shift of 0 to 31 bits spreads the values over all magnitudes; without it nearly
    // all would have nine or ten digits. Negative numbers come from a shift of 0.
    const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(rng()) >> (rng() % 32));
    const std::string text = IntegerToText(n);
    real6 r;
    ASSERT_TRUE(TextToReal6(text, r)) << text;
    EXPECT_EQ(r, Int(n)) << text;
    EXPECT_EQ(Real6ToText(Int(n), 4), text + ".0000");
    std::int32_t back;
    // IntegerToText writes the minimum, but TextToInteger refuses it, so this one value cannot
    // make the trip back.
    if (n != -2147483647 - 1) {
      ASSERT_TRUE(TextToInteger(text, back)) << text;
      EXPECT_EQ(back, n);
    }
  }
}

TEST(NumberTextProperties, FourDecimalsRoundTrip) {
  std::mt19937_64 rng(6);
  for (int i = 0; i < 5000; ++i) {
    // k counts ten-thousandths and is at most 10^10, or 1000000.0000, which is just 11 significant
    // digits. It starts at 1 because "-0.0000" would read as plain zero and lose its sign.
    const std::uint64_t k = 1 + rng() % (10000000000u >> (rng() % 30));
    char text[40];
    std::snprintf(text, sizeof text, "%s%llu.%04llu", (rng() & 1) ? "-" : "",
                  static_cast<unsigned long long>(k / 10000),
                  static_cast<unsigned long long>(k % 10000));
    real6 r;
    ASSERT_TRUE(TextToReal6(text, r)) << text;
    EXPECT_EQ(Real6ToText(r, 4), text);
  }
}

TEST_F(NumberTextTest, ReadIntegersFromAStream) {
  // Control characters such as \x01 separate tokens just as blanks and line ends do.
  StringSource in("  \t12 -3\r\n$10\r\n\r\n65535 32768\x01+7");
  EXPECT_EQ(ReadInteger(in), 12);
  EXPECT_EQ(in.Peek(), ' ');  // the character ending the token stays unread
  EXPECT_EQ(ReadInteger(in), -3);
  EXPECT_EQ(ReadInteger(in), 16);
  // The result wraps to 16 signed bits: 65535 reads as -1 and 32768 as -32768.
  EXPECT_EQ(ReadInteger(in), -1);
  EXPECT_EQ(ReadInteger(in), -32768);
  EXPECT_EQ(ReadInteger(in), 7);
  EXPECT_EQ(ReadInteger(in), 0);  // end of the text: 0 and no error
  EXPECT_EQ(IoResult, 0);
}

TEST_F(NumberTextTest, TokensAreCutButConsumedWhole) {
  // The kept part is 32 zeros; the rest of the token is dropped.
  StringSource ints(std::string(32, '0') + "junk 5");
  EXPECT_EQ(ReadInteger(ints), 0);
  EXPECT_EQ(IoResult, 0);
  EXPECT_EQ(ReadInteger(ints), 5);

  // For reals the kept part is 64 characters: "0." and 62 zeros.
  StringSource reals("0." + std::string(62, '0') + "junk 2.5");
  EXPECT_TRUE(ReadReal(reals).IsZero());
  EXPECT_EQ(IoResult, 0);
  EXPECT_EQ(ReadReal(reals), Real6Divide(Int(5), Int(2)));

  // 33 kept characters would make a different number.
  StringSource longer(std::string(31, '0') + "12");
  EXPECT_EQ(ReadInteger(longer), 1);
}

TEST_F(NumberTextTest, NotANumberSetsError106AndLaterReadsDoNothing) {
  StringSource in("12x 5\r\nline");
  EXPECT_EQ(ReadInteger(in), 0);
  EXPECT_EQ(IoResult, 106);
  // The bad token has been consumed by now. While the error stands, the calls below must neither
  // move the position nor replace the code.
  const std::size_t position = in.Position();
  EXPECT_EQ(ReadInteger(in), 0);
  EXPECT_TRUE(ReadReal(in).IsZero());
  EXPECT_EQ(ReadText(in, 10), "");
  SkipLine(in);
  EXPECT_EQ(in.Position(), position);
  // Taking the code also clears it, which lets the next read go on after "12x".
  EXPECT_EQ(TakeIoResult(), 106);
  EXPECT_EQ(ReadInteger(in), 5);

  for (const char* bad : {"-", "1E38", "1,5", "1234567890123456789012345678901234567890"}) {
    StringSource real(bad);
    // The previous round leaves 106 behind, which would turn this read into a no-op and hide what
    // it tests.
    IoResult = 0;
    EXPECT_TRUE(ReadReal(real).IsZero()) << bad;
    EXPECT_EQ(IoResult, 106) << bad;
  }
}

TEST_F(NumberTextTest, ReadRealsFromAStream) {
  StringSource in(" 1.5E+2\r\n-0.1\n10E37\t1e3");
  EXPECT_EQ(ReadReal(in), Int(150));
  real6 minusTenth = Read("0.1");
  // Flipping the sign bit is enough because truncation works on the magnitude, so -0.1 and 0.1
  // share their digits.
  minusTenth.bytes[5] |= 0x80;
  EXPECT_EQ(ReadReal(in), minusTenth);
  EXPECT_EQ(ReadReal(in).Exponent(), 0xFF);
  EXPECT_EQ(ReadReal(in), Int(1000));
  EXPECT_TRUE(ReadReal(in).IsZero());
  EXPECT_EQ(IoResult, 0);
}

TEST_F(NumberTextTest, EndOfFileCharacterIsNeverConsumed) {
  StringSource in("7\x1a 8\r\n");
  EXPECT_EQ(ReadInteger(in), 7);
  EXPECT_EQ(ReadInteger(in), 0);
  EXPECT_TRUE(ReadReal(in).IsZero());
  EXPECT_EQ(ReadText(in, 255), "");
  SkipLine(in);
  // Just the 7 has been consumed: each call stops in front of \x1a, and the 8 behind it is never
  // reached.
  EXPECT_EQ(in.Position(), 1u);
  EXPECT_EQ(IoResult, 0);
}

TEST_F(NumberTextTest, TextsAndLineEnds) {
  StringSource in("  abc def\r\nabcdef\r\nx\ny\rz\r\r\nw\n\rv");
  EXPECT_EQ(ReadText(in, 255), "  abc def");  // leading blanks are part of the text
  EXPECT_EQ(in.Peek(), '\r');
  SkipLine(in);
  EXPECT_EQ(ReadText(in, 3), "abc");  // the rest of the line stays unread
  EXPECT_EQ(ReadText(in, 255), "def");
  SkipLine(in);
  EXPECT_EQ(ReadText(in, 255), "x");  // a lone LF ends the line too
  SkipLine(in);
  EXPECT_EQ(ReadText(in, 255), "y");  // so does a lone CR
  SkipLine(in);
  EXPECT_EQ(ReadText(in, 255), "z");
  SkipLine(in);  // CR, then CR LF: two line ends
  EXPECT_EQ(ReadText(in, 255), "");
  SkipLine(in);
  EXPECT_EQ(ReadText(in, 255), "w");
  SkipLine(in);  // LF, then CR: two line ends
  EXPECT_EQ(ReadText(in, 255), "");
  SkipLine(in);
  EXPECT_EQ(ReadText(in, 255), "v");
  SkipLine(in);
  EXPECT_EQ(ReadText(in, 255), "");
  // Skipping at the end of the text is harmless, and Peek then reports the end-of-file character
  // although the source holds none.
  SkipLine(in);
  EXPECT_EQ(in.Peek(), kEndOfFileChar);
}

TEST_F(NumberTextTest, EveryReadFollowedByASkip) {
  // The usual pattern for line-based input: read the leading item, then let SkipLine drop whatever
  // follows it together with the line end.
  StringSource in("3 frames\r\n  -1.5 ignored\r\nTitle of the project that is long\r\n");
  EXPECT_EQ(ReadInteger(in), 3);
  SkipLine(in);
  EXPECT_EQ(ReadReal(in), Real6Divide(Int(-3), Int(2)));
  SkipLine(in);
  EXPECT_EQ(ReadText(in, 8), "Title of");
  SkipLine(in);
  EXPECT_EQ(in.Peek(), kEndOfFileChar);
  EXPECT_EQ(IoResult, 0);
}

}  // namespace
}  // namespace vortan
