// The fast forms of Real6ScalePow10 and Real6ToText against the step-by-step algorithms they
// stand for, written out here from their description: the power of ten formed by Times10
// from PowersOfTen, then one multiplication or division; twelve digits taken one at a time,
// rounded on the truncated digit string, and written digit by digit.
#include <gtest/gtest.h>

#include <algorithm>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "runtime/number_text.h"
#include "runtime/real6.h"
#include "support/real6_raw.h"

namespace vortan {
namespace {

using testing::Raw;

bool ReferenceScale(real6 a, int n, real6& result) {
  if (n < -38 || n > 38) return false;
  const int magnitude = n < 0 ? -n : n;
  real6 power = PowersOfTen[static_cast<std::size_t>(magnitude / 4)];
  for (int i = magnitude % 4; i > 0; --i)
    if (!Real6Times10(power, power)) return false;
  result = n >= 0 ? Real6Multiply(a, power) : Real6Divide(a, power);
  return true;
}

int FloorDiv(int a, int b) {
  int q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::string ReferenceText(real6 x, int decimals) {
  const int d = decimals < 0 ? 0 : (decimals > 11 ? 11 : decimals);
  std::array<int, 12> digits{};
  int exponent10 = 0;
  if (!x.IsZero()) {
    real6 y = x;
    y.bytes[5] &= 0x7F;
    exponent10 = FloorDiv((x.Exponent() - 128) * 77 + 5, 256);
    if (exponent10 == -39) exponent10 = -38;
    EXPECT_TRUE(ReferenceScale(y, -exponent10, y));
    if (y.Exponent() < 129) {
      Real6Times10(y, y);
      --exponent10;
    }
    std::uint64_t fixed = (y.Significand() << 8) >> (132 - y.Exponent());
    for (int& digit : digits) {
      digit = static_cast<int>(fixed >> 44);
      fixed = (fixed & ((std::uint64_t{1} << 44) - 1)) * 10;
    }
  }
  int kept = d + exponent10 + 1;
  if (kept < 0) {
    kept = 0;
  } else {
    if (kept > 11) kept = 11;
    if (digits[static_cast<std::size_t>(kept)] >= 5) {
      int i = kept - 1;
      while (i >= 0 && digits[static_cast<std::size_t>(i)] == 9)
        digits[static_cast<std::size_t>(i--)] = 0;
      if (i >= 0) {
        ++digits[static_cast<std::size_t>(i)];
      } else {
        digits[0] = 1;
        kept = 1;
        ++exponent10;
      }
    }
  }
  auto digitAt = [&](int i) {
    return static_cast<char>('0' + (i < kept ? digits[static_cast<std::size_t>(i)] : 0));
  };
  std::string text;
  if (x.Negative()) text.push_back('-');
  int next = 0;
  if (exponent10 < 0) {
    text.push_back('0');
  } else {
    for (; next <= exponent10; ++next) text.push_back(digitAt(next));
  }
  if (d > 0) {
    text.push_back('.');
    int written = 0;
    if (exponent10 < 0) {
      const int zeros = -exponent10 - 1 < d ? -exponent10 - 1 : d;
      text.append(static_cast<std::size_t>(zeros), '0');
      written = zeros;
    }
    for (; written < d; ++written, ++next) text.push_back(digitAt(next));
  }
  return text;
}

/// Every exponent, both signs, fractions at random and at the edges, and decimal texts whose
/// rounding digit is a 4, a 5 or a 9 run.
real6 Sample(std::mt19937_64& rng, int i) {
  const auto e = static_cast<std::uint8_t>(i % 4 == 0 ? rng() % 256 : 100 + rng() % 80);
  std::uint64_t fraction = rng() & ((std::uint64_t{1} << 39) - 1);
  if (i % 17 == 0) fraction = 0;
  if (i % 19 == 0) fraction = (std::uint64_t{1} << 39) - 1;
  if (i % 7 == 0) {
    // Values just around a multiple of a unit in the fourth decimal.
    char text[40];
    std::snprintf(text, sizeof text, "%llu.%04llu%s",
                  static_cast<unsigned long long>(rng() % 1000000),
                  static_cast<unsigned long long>(rng() % 10000), i % 14 == 0 ? "5" : "49999");
    real6 r;
    if (TextToReal6(text, r)) return (rng() & 1) ? r : Raw(r.bytes[0], r.Significand(), true);
  }
  return Raw(e, fraction, (rng() & 1) != 0);
}

/// The fields' room as nothing wrote it: a field left unwritten, or written only in part,
/// cannot pass for one the last call made.
void Unwritten(std::vector<char>& slots, std::vector<std::uint8_t>& lengths) {
  std::fill(slots.begin(), slots.end(), '#');
  std::fill(lengths.begin(), lengths.end(), std::uint8_t{0});
}

/// Runs check with the listing's fields made eight at a time where the processor can, then
/// four at a time at most, so that both ways are checked on a machine that has the first.
template <class Check>
void ForEachFieldsForm(Check check) {
#if defined(__x86_64__)
  // The eight at a time where the processor has what they need (Valgrind's has not).
  EXPECT_EQ(WideListingFieldsInUse(),
            __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vbmi"));
#endif
  for (bool wide : {true, false}) {
    AllowWideListingFieldsForTesting(wide);
    check(wide ? " (eight at a time)" : " (four at a time)");
    AllowWideListingFieldsForTesting(true);
  }
}

TEST(Real6FastForms, ScalePow10GivesTheBytesOfItsSteps) {
  std::mt19937_64 rng(99);
  for (int i = 0; i < 3000; ++i) {
    const real6 a = Sample(rng, i);
    for (int n = -39; n <= 39; ++n) {
      real6 fast{}, reference{};
      bool referenceFits = false;
      try {
        referenceFits = ReferenceScale(a, n, reference);
      } catch (...) {
        referenceFits = false;  // an overflow: the scaling fails
      }
      const bool fastFits = Real6ScalePow10(a, n, fast);
      ASSERT_EQ(fastFits, referenceFits) << "n " << n;
      if (fastFits) {
        ASSERT_EQ(fast, reference) << "n " << n;
      }
    }
  }
}

TEST(Real6FastForms, RealToTextGivesTheTextOfItsSteps) {
  std::mt19937_64 rng(2024);
  for (int i = 0; i < 200000; ++i) {
    const real6 x = Sample(rng, i);
    const int d = i % 3 == 0 ? static_cast<int>(rng() % 14) - 1 : 4;
    ASSERT_EQ(Real6ToText(x, d), ReferenceText(x, d)) << "decimals " << d << " value " << i;
  }
  char out[kMaxReal6TextLength + 16];
  for (int e = 0; e < 256; ++e) {
    for (int d = 0; d <= 11; ++d) {
      const real6 x = Raw(static_cast<std::uint8_t>(e),
                          e % 3 == 0 ? 0 : (std::uint64_t{1} << 39) - 1, e % 2 == 1);
      const std::string expected = ReferenceText(x, d);
      ASSERT_EQ(std::string(out, Real6ToChars(x, d, out)), expected) << "exponent " << e;
    }
  }
}

TEST(Real6FastForms, FormattedRealsAreTheTextRightAligned) {
  std::mt19937_64 rng(31);
  char out[kMaxReal6TextLength + 80];
  for (int i = 0; i < 200000; ++i) {
    real6 x = Sample(rng, i);
    if (i % 5 == 0) x.bytes[0] = static_cast<std::uint8_t>(129 + rng() % 40);  // up to 10^12
    const int d = i % 4 == 0 ? static_cast<int>(rng() % 12) : 4;
    const int widths[] = {0, 10, 13, 14, 18, 21, 22, 30, 64, 70};
    const int width = widths[rng() % 10];
    const std::string expected = PadLeft(ReferenceText(x, d), width);
    ASSERT_EQ(std::string(out, FormatRealTo(x, width, d, out)), expected)
        << "width " << width << " decimals " << d << " value " << i;
  }
  // Many at once, as the listing writes them: the same fields.
  std::vector<real6> many;
  for (int i = 0; i < 300; ++i) many.push_back(Sample(rng, i));
  std::vector<char> slots(many.size() * kMaxReal6TextLength);
  std::vector<std::uint8_t> lengths(many.size());
  // Widths on either side of those the four-at-a-time fields take (16 and more, 4 decimals).
  ForEachFieldsForm([&](const char* form) {
    for (int width : {0, 10, 14, 15, 16, 18, 24, 25, 64}) {
      for (int d : {0, 4, 11}) {
        Unwritten(slots, lengths);
        FormatRealsTo(many.data(), many.size(), width, d, slots.data(), lengths.data());
        for (std::size_t i = 0; i < many.size(); ++i)
          ASSERT_EQ(std::string(&slots[i * kMaxReal6TextLength], lengths[i]),
                    PadLeft(ReferenceText(many[i], d), width))
              << "width " << width << " decimals " << d << " value " << i << form;
      }
    }
  });
  for (std::int32_t n : {0, 1, -1, 9, 10, -99999, 123456, 2147483647, -2147483647 - 1}) {
    for (int width : {0, 3, 5, 12}) {
      ASSERT_EQ(std::string(out, FormatIntegerTo(n, width, out)), FormatInteger(n, width));
      ASSERT_EQ(std::string(out, IntegerToChars(n, out)), IntegerToText(n));
    }
  }
}

TEST(Real6FastForms, ListingFieldsAroundEveryKindOfHalfOfTheLastDecimal) {
  // The listing's field (width 18, 4 decimals) takes its number from the value directly
  // unless a half of the fourth decimal lies just below |x| x 10^4, where the scaling's
  // truncations decide. Around such halves, at every exponent up to 2^23 and for runs of 129
  // neighbouring significands each, the field is the step-by-step text, right-aligned.
  std::mt19937_64 rng(1717);
  char out[kMaxReal6TextLength];
  std::vector<real6> run;
  for (int e = 100; e <= 160; ++e) {
    for (int round = 0; round < 60; ++round) {
      const std::uint64_t m = (std::uint64_t{1} << 39) | (rng() & ((std::uint64_t{1} << 39) - 1));
      const int shift = 168 - e;
      // The significand whose z = m x 10^4 is the nearest at or below a half of the unit.
      std::uint64_t centre = m;
      if (shift < 64) {
        const std::uint64_t z = m * 10000;  // below 2^54
        const std::uint64_t unit = std::uint64_t{1} << shift;
        centre = ((z / unit) * unit + unit / 2) / 10000;
      }
      run.clear();
      for (int d = -64; d <= 64; ++d) {
        const std::uint64_t candidate = centre + static_cast<std::uint64_t>(d);
        if (candidate < (std::uint64_t{1} << 39) || candidate >= (std::uint64_t{1} << 40)) continue;
        run.push_back(Raw(static_cast<std::uint8_t>(e), candidate & ((std::uint64_t{1} << 39) - 1),
                          (rng() & 1) != 0));
      }
      for (const real6& x : run)
        ASSERT_EQ(std::string(out, FormatRealTo(x, 18, 4, out)), PadLeft(ReferenceText(x, 4), 18))
            << "exponent " << e;
      std::vector<char> slots(run.size() * kMaxReal6TextLength);
      std::vector<std::uint8_t> lengths(run.size());
      const int widths[] = {18, 16, 24, 30};
      const int width = widths[round % 4];
      ForEachFieldsForm([&](const char* form) {
        Unwritten(slots, lengths);
        FormatRealsTo(run.data(), run.size(), width, 4, slots.data(), lengths.data());
        for (std::size_t i = 0; i < run.size(); ++i)
          ASSERT_EQ(std::string(&slots[i * kMaxReal6TextLength], lengths[i]),
                    PadLeft(ReferenceText(run[i], 4), width))
              << "exponent " << e << " width " << width << form;
      });
    }
  }
}

TEST(Real6FastForms, ListingFieldsOfEveryFourDigitGroup) {
  // The listing's fields are made four at a time from groups of four digits: every group
  // before and after the point, at either place before the point, against the step-by-step
  // text, in runs as the listing writes them and one by one.
  std::mt19937_64 rng(4444);
  std::vector<real6> values;
  char text[40];
  for (int g = 0; g < 10000; ++g) {
    values.push_back(Real6FromInteger(g));                                      // low group
    values.push_back(Real6FromInteger(g * 10000 % 8000000 + static_cast<int>(rng() % 10000)));
    std::snprintf(text, sizeof text, "%d.%04d", static_cast<int>(rng() % 100000), g);
    real6 x;
    ASSERT_TRUE(TextToReal6(text, x)) << text;
    values.push_back((rng() & 1) ? x : Raw(x.bytes[0], x.Significand(), true));
  }
  std::vector<char> slots(values.size() * kMaxReal6TextLength);
  std::vector<std::uint8_t> lengths(values.size());
  ForEachFieldsForm([&](const char* form) {
    Unwritten(slots, lengths);
    FormatRealsTo(values.data(), values.size(), 18, 4, slots.data(), lengths.data());
    char out[kMaxReal6TextLength];
    for (std::size_t i = 0; i < values.size(); ++i) {
      const std::string expected = PadLeft(ReferenceText(values[i], 4), 18);
      ASSERT_EQ(std::string(&slots[i * kMaxReal6TextLength], lengths[i]), expected) << i << form;
      ASSERT_EQ(std::string(out, FormatRealTo(values[i], 18, 4, out)), expected) << i;
    }
  });
}

}  // namespace
}  // namespace vortan
