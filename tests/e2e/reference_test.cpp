// The reference writer itself, held against facts of the file formats that are stated on
// their own (worked encodings, line lengths and columns), so that an expectation built from
// it is not wrong in the same way as the program.
#include <gtest/gtest.h>

#include "e2e/reference.h"

namespace e2e {
namespace {

// 32767 shows the byte order: its 31-bit num gives exponent 143 (hex 8F), and the fraction 16383 *
// 2^25 fills only the two highest bytes, FE before 7F.
TEST(Reference, EncodesTheWorkedValues) {
  struct Case {
    std::int64_t num;
    const char* hex;
  } cases[] = {
      {0, "00 00 00 00 00 00"},          {kOne, "81 00 00 00 00 00"},
      {-kOne, "81 00 00 00 00 80"},      {2 * kOne, "82 00 00 00 00 00"},
      {-5 * kOne / 2, "82 00 00 00 00 A0"}, {10 * kOne, "84 00 00 00 00 20"},
      {40 * kOne, "86 00 00 00 00 20"},  {32767 * kOne, "8F 00 00 00 FE 7F"},
      {-32768 * kOne, "90 00 00 00 00 80"},
  };
  for (const auto& c : cases) EXPECT_EQ(HexBytes(*EncodeExact(c.num)), c.hex) << c.num;
  // Two bits would have to be shifted out, and the lower one is set.
  EXPECT_FALSE(EncodeExact((std::int64_t{1} << 41) + 1));  // 42 significant bits
}

// The optionals are compared without being dereferenced, so an unexpected nullopt fails the check
// instead of being read.
TEST(Reference, ReadsAndPrintsExactDecimals) {
  EXPECT_EQ(ParseExactDecimal("-1.25"), -5 * kOne / 4);
  EXPECT_EQ(ParseExactDecimal("-0"), 0);
  EXPECT_EQ(ParseExactDecimal("0.0625"), kOne / 16);
  EXPECT_FALSE(ParseExactDecimal("1.4"));
  EXPECT_FALSE(ParseExactDecimal(".5"));
  EXPECT_FALSE(ParseExactDecimal("1,5"));
  EXPECT_EQ(FixedText4(0), "0.0000");
  // The whole part is 0 and the fraction has a leading zero, so both the sign and the padding are
  // put to the test.
  EXPECT_EQ(FixedText4(-kOne / 16), "-0.0625");
  EXPECT_EQ(FixedText4(123456 * kOne + kOne / 2), "123456.5000");
  EXPECT_FALSE(FixedText4(kOne / 32));  // 0.03125 would need rounding
}

// The counts come before Resize, which sizes the vectors from them, and the values after it, since
// it resets them. The factor is 1.5 and the combined value -7.
RunModel OneByOne() {
  RunModel m;
  m.fileCount = 1;
  m.loadCases[1] = 1;
  m.combinations = 1;
  m.bars = 1;
  m.Resize();
  m.factors[1][1][1] = Value::Exact(3 * kOne / 2);
  m.slots[1][1][1] = Value::Exact(-7 * kOne);
  return m;
}

TEST(Reference, OneCombinationOfOneLoadCaseFillsPageTwoWithSixLines) {
  auto pages = ListingPages(ListingCombinationPart(OneByOne()));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].size(), 34u);  // caption and 33 lines of the title page
  ASSERT_EQ(pages[1].size(), 5u);   // the form feed line is not counted
  EXPECT_EQ(pages[1][0].substr(72), "fl:    2");
  EXPECT_EQ(pages[1][0].size(), 80u);
  EXPECT_EQ(pages[1][1], "       " + std::string(73, '-'));
  EXPECT_EQ(pages[1][2], "");
  EXPECT_EQ(pages[1][3], "       COMBINACAO.....:  1");
  const std::string& factor = pages[1][4];
  // 9 blanks, 17 of label, 2 for the file, 10 of label, 2 for the load case, 3 for the equals sign
  // and 10 for the value make 53.
  ASSERT_EQ(factor.size(), 53u);
  EXPECT_EQ(factor.substr(9, 5), "Fator");
  EXPECT_EQ(factor.substr(26, 2), " 1");
  EXPECT_EQ(factor.substr(38, 2), " 1");
  EXPECT_EQ(factor[41], '=');
  EXPECT_EQ(factor.substr(43), "    1.5000");
}

TEST(Reference, BarForcesColumnsEndUnderTheirHeadings) {
  auto pages = ListingPages(ListingComplete(OneByOne()));
  ASSERT_EQ(pages.size(), 3u);
  const auto& p = pages[2];
  // The terms are the caption, the rest of the header, the section heading, the bar's two lines
  // and the combination's three.
  ASSERT_EQ(p.size(), 1u + 7 + 5 + 2 + 3);
  EXPECT_EQ(p[6].substr(0, 19), "       PROJETO   : ");
  EXPECT_EQ(p[6].substr(31, 15), "  PORTICO    : ");
  EXPECT_EQ(p[6].substr(66), "DATA: <DATE>");
  const std::string& heading = p[11];
  ASSERT_EQ(heading.size(), 66u);
  EXPECT_EQ(heading.substr(7, 5), "barra");
  EXPECT_EQ(heading.substr(28, 2), "Fx");
  EXPECT_EQ(heading.substr(46, 2), "Fy");
  EXPECT_EQ(heading.substr(64, 2), "Mz");
  EXPECT_EQ(p[12], "         comb. ");
  EXPECT_EQ(p[13].size(), 66u);
  EXPECT_EQ(p[13].substr(6, 3), "  1");
  EXPECT_EQ(p[14], " ");
  EXPECT_EQ(p[15].size(), 66u);
  EXPECT_EQ(p[15].substr(7, 5), "    1");
  // "-7.0000" takes 7 of the 18 columns and ends in column 30, under the end of Fx.
  EXPECT_EQ(p[15].substr(12, 18), std::string(11, ' ') + "-7.0000");
  EXPECT_EQ(p[16].substr(0, 12), std::string(12, ' '));
  EXPECT_EQ(p[16].size(), 66u);
  EXPECT_EQ(p[17], " ");
}

// Group 4 gets its own value so that a wrong group offset would show. For -7 the exponent is 19 +
// 112 = 131 (hex 83), and the fraction's hex 60 with the sign bit gives E0.
TEST(Reference, CombinedFileHasAZeroRecordZeroAndSlotsByGroup) {
  RunModel m = OneByOne();
  m.slots[1][1][4] = Value::Exact(2 * kOne);
  Bytes file = CombinedFile(m);
  ASSERT_EQ(file.size(), 3600u);
  EXPECT_EQ(file.substr(0, 1800), Bytes(1800, '\0'));
  EXPECT_EQ(HexBytes(file.substr(1800, 6)), "83 00 00 00 00 E0");       // -7
  EXPECT_EQ(HexBytes(file.substr(1800 + 900, 6)), "82 00 00 00 00 00");  // group 4
  m.bars = 0;
  EXPECT_EQ(CombinedFile(m), "");
}

// The slots stay sized for one bar, but the loops follow bars, so none is printed. The closing
// form feed opens no fourth page.
TEST(Reference, ZeroBarsGiveOnlyTheHeaderAndHeadingBeforeTheLastFormFeed) {
  RunModel m = OneByOne();
  m.bars = 0;
  Bytes listing = ListingComplete(m);
  ASSERT_GE(listing.size(), 1u);
  EXPECT_EQ(listing.back(), '\f');
  auto pages = ListingPages(listing);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[2].size(), 1u + 7 + 5);
}

}  // namespace
}  // namespace e2e
