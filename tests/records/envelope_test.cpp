// The envelope's pieces: exact comparisons of six-byte reals, their doubles, the bar groups.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

#include "records/bar_groups.h"
#include "records/envelope.h"
#include "runtime/number_text.h"
#include "support/real6_raw.h"

namespace vortan::records {
namespace {

using vortan::testing::Raw;

TEST(Envelope, ComparesExactValuesAndEveryZeroIsZero) {
  const real6 zero = Raw(0, 0, false);
  const real6 minusZero = Raw(0, 0, true);
  const real6 strayZero = Raw(0, 0x55AA55AA55, true);  // exponent 0: zero, whatever follows
  const real6 one = Raw(0x81, 0, false), minusOne = Raw(0x81, 0, true);
  const real6 justAboveOne = Raw(0x81, 1, false), justBelowOne = Raw(0x80, (1ull << 39) - 1, false);
  const real6 tiny = Raw(0x01, 0, false), minusTiny = Raw(0x01, 0, true);
  const real6 largest = Raw(0xFF, (1ull << 39) - 1, false);
  const real6 minusLargest = Raw(0xFF, (1ull << 39) - 1, true);
  EXPECT_EQ(CompareReal6(zero, minusZero), 0);
  EXPECT_EQ(CompareReal6(strayZero, zero), 0);
  // Ascending; each is below every later one.
  const real6 ascending[] = {minusLargest, minusOne, minusTiny, zero, tiny,
                             justBelowOne, one,      justAboveOne, largest};
  for (std::size_t i = 0; i < std::size(ascending); ++i)
    for (std::size_t j = 0; j < std::size(ascending); ++j)
      EXPECT_EQ(CompareReal6(ascending[i], ascending[j]), i < j ? -1 : (i > j ? 1 : 0))
          << i << " " << j;
}

TEST(Envelope, DoubleIsTheExactValue) {
  struct Case {
    real6 x;
    double expected;  // M x 2^(e-168), exact in a double
  } cases[] = {
      {Raw(0x81, 0, false), 1.0},
      {Raw(0x82, 0x2000000000, true), -2.5},
      {Raw(0x7D, 0x4CCCCCCCCC, false), std::ldexp(static_cast<double>(0xCCCCCCCCCCull), 0x7D - 168)},
      {Raw(0x01, 0, false), std::ldexp(1.0, -128)},
      {Raw(0xFF, (1ull << 39) - 1, true), -std::ldexp(static_cast<double>((1ull << 40) - 1), 87)},
      {Raw(0, 0x1234, true), 0.0},
  };
  for (const Case& c : cases) EXPECT_EQ(Real6ToDouble(c.x), c.expected) << c.expected;
  EXPECT_FALSE(std::signbit(Real6ToDouble(Raw(0, 0, true)))) << "a zero is plain 0";
}

TEST(Envelope, RecordGivesExtremesWithConcurrentForcesAndFirstOfEquals) {
  std::uint8_t record[1800] = {};
  auto set = [&](int group, int combination, real6 v) {
    std::memcpy(record + (group * 50 + combination - 1) * 6, v.bytes.data(), 6);
  };
  // Fx at the first end: -3, -1, -1 (a tie for the max), then slot 4 holds +9 but is not
  // looked at; Fy carries markers of the combination.
  const int fx[] = {-3, -1, -1, 9};
  for (int k = 1; k <= 4; ++k) {
    set(0, k, Real6FromInteger(fx[k - 1]));
    set(1, k, Real6FromInteger(100 * k));
  }
  const int combinations[] = {1, 2, 3};
  const BarEnvelope e = EnvelopeOfRecord(record, combinations);
  const Extreme& max = e.extreme[0][0][0];
  EXPECT_EQ(max.combination, 2);
  EXPECT_EQ(max.forces[0], Real6FromInteger(-1));
  EXPECT_EQ(max.forces[1], Real6FromInteger(200));
  EXPECT_EQ(e.extreme[0][0][1].combination, 1);
  EXPECT_EQ(e.extreme[0][1][0].combination, 3);  // Fy 300
  // The second end is all zero: every extreme is combination 1.
  for (int force = 0; force < 3; ++force)
    for (int kind = 0; kind < 2; ++kind) EXPECT_EQ(e.extreme[1][force][kind].combination, 1);
}

TEST(Envelope, StructureExtremesGoToTheLowerBarThenTheFirstEnd) {
  auto bar = [](int fx1, int fx2, int fy1) {
    std::uint8_t record[1800] = {};
    const real6 values[] = {Real6FromInteger(fx1), Real6FromInteger(fy1), Real6FromInteger(fx2)};
    std::memcpy(record + 0 * 300, values[0].bytes.data(), 6);    // Fx, first end
    std::memcpy(record + 1 * 300, values[1].bytes.data(), 6);    // Fy, first end
    std::memcpy(record + 3 * 300, values[2].bytes.data(), 6);    // Fx, second end
    const int combinations[] = {1};
    return EnvelopeOfRecord(record, combinations);
  };
  StructureEnvelope structure;
  EXPECT_EQ(structure.Get(0, 0).bar, 0) << "no bar yet";
  structure.Add(1, bar(5, 7, -3));
  structure.Add(2, bar(7, 7, -3));  // Fx 7 again: bar 1's second end stays
  structure.Add(3, bar(6, 8, -4));
  structure.Add(4, bar(8, 1, -4));  // Fx 8 at the first end ties bar 3's: bar 3 stays
  const StructureExtreme& fxMax = structure.Get(0, 0);
  EXPECT_EQ(fxMax.bar, 3);
  EXPECT_EQ(fxMax.end, 2);
  EXPECT_EQ(fxMax.extreme.combination, 1);
  EXPECT_EQ(fxMax.extreme.forces[0], Real6FromInteger(8));
  const StructureExtreme& fyMin = structure.Get(1, 1);
  EXPECT_EQ(fyMin.bar, 3);
  EXPECT_EQ(fyMin.end, 1);
  const StructureExtreme& fxMin = structure.Get(0, 1);
  EXPECT_EQ(fxMin.bar, 4);
  EXPECT_EQ(fxMin.end, 2);
  // Fy at the second ends is zero everywhere, as at every first end but those given.
  EXPECT_EQ(structure.Get(1, 0).bar, 1);
  EXPECT_EQ(structure.Get(1, 0).end, 2);
}

TEST(BarGroups, ListsAndFilesOfGroups) {
  struct ListCase {
    const char* text;
    std::vector<int> bars;  // empty: refused
  } lists[] = {
      {"1-4,7", {1, 2, 3, 4, 7}},
      {"7, 2-3 ,3", {2, 3, 7}},  // in any order, each bar once
      {"32767", {32767}},
      {"4-2", {}},
      {"0", {}},
      {"32768", {}},
      {"1,,2", {}},
      {"1-", {}},
      {"", {}},
  };
  for (const ListCase& c : lists) {
    std::vector<int> bars;
    std::string why;
    EXPECT_EQ(ParseBarList(c.text, bars, why), !c.bars.empty()) << c.text;
    EXPECT_EQ(bars, c.bars) << c.text << ": " << why;
  }
  std::vector<BarGroup> groups;
  std::string error;
  ASSERT_TRUE(ParseBarGroups(
      "\xEF\xBB\xBF# frame A\r\nPILARES: 1,4\r\n\r\n  VIGAS : 2-3  # the rafters\n", groups,
      error))
      << error;
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[1].name, "VIGAS");
  EXPECT_EQ(groups[1].bars, (std::vector<int>{2, 3}));
  EXPECT_EQ(groups[1].line, 4);
  for (const auto& [text, why] : std::vector<std::pair<std::string, std::string>>{
           {"A: 1\nA: 2\n", "line 2: the group A was already given on line 1"},
           {"A B: 1\n", "line 1: the group's name must be one word"},
           {"1-3\n", "line 1: not NAME: BARS"},
           {"A: 1-3 4\n", "line 1: \"1-3 4\" is not a bar (1 to 32767) or a range A-B"},
           {"# only\n", "no group of bars in it"},
           {"A: 1\x01\n", "line 1: not plain UTF-8 text (control characters or bad bytes)"}}) {
    EXPECT_FALSE(ParseBarGroups(text, groups, error)) << text;
    EXPECT_EQ(error, why);
    EXPECT_TRUE(groups.empty());
  }
}

}  // namespace
}  // namespace vortan::records
