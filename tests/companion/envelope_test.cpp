// The envelope's pieces: exact comparisons of six-byte reals, their doubles, the legend and
// the count of combinations read from a listing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

#include "companion/bar_groups.h"
#include "companion/envelope.h"
#include "companion/legend.h"
#include "companion/listing_count.h"
#include "runtime/number_text.h"
#include "support/real6_raw.h"

namespace vortan {
namespace {

using vortan::testing::Raw;

// Raw takes the exponent byte, the 39-bit fraction and the sign. With exponent e the value is
// (2^39 + fraction) x 2^(e-168), so 0x81 with fraction 0 is 2^39 x 2^-39 = 1.
TEST(Envelope, ComparesExactValuesAndEveryZeroIsZero) {
  const real6 zero = Raw(0, 0, false);
  const real6 minusZero = Raw(0, 0, true);
  const real6 strayZero = Raw(0, 0x55AA55AA55, true);  // exponent 0: zero, whatever follows
  const real6 one = Raw(0x81, 0, false), minusOne = Raw(0x81, 0, true);
  // The two nearest neighbours of 1: 1 + 2^-39 above, and below it (2^40 - 1) x 2^-40 = 1 - 2^-40.
  // The lower one has the smaller exponent but the largest fraction, so a comparison that weighed
  // the fraction before the exponent would order them wrongly.
  const real6 justAboveOne = Raw(0x81, 1, false), justBelowOne = Raw(0x80, (1ull << 39) - 1, false);
  // Exponent 1 is the smallest that is not zero, so these two must still fall on either side of
  // zero.
  const real6 tiny = Raw(0x01, 0, false), minusTiny = Raw(0x01, 0, true);
  const real6 largest = Raw(0xFF, (1ull << 39) - 1, false);
  const real6 minusLargest = Raw(0xFF, (1ull << 39) - 1, true);
  EXPECT_EQ(CompareReal6(zero, minusZero), 0);
  EXPECT_EQ(CompareReal6(strayZero, zero), 0);
  // Ascending; each is below every later one.
  const real6 ascending[] = {minusLargest, minusOne, minusTiny, zero, tiny,
                             justBelowOne, one,      justAboveOne, largest};
  // Both orders of each pair are compared, and each value with itself, so the result must be
  // antisymmetric and exactly -1, 0 or 1, not just of the right sign.
  for (std::size_t i = 0; i < std::size(ascending); ++i)
    for (std::size_t j = 0; j < std::size(ascending); ++j)
      EXPECT_EQ(CompareReal6(ascending[i], ascending[j]), i < j ? -1 : (i > j ? 1 : 0))
          << i << " " << j;
}

// A six-byte real has 40 significant bits and a double has 53, so the conversion loses nothing and
// the test can ask for equality instead of a tolerance. For example 0x82 with fraction 2^37 is
// 1.25 x 2 = 2.5. The 0x7D case is the six-byte real near 0.1, which is not the double 0.1, hence
// its expected value is built from the bits.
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
  // -0.0 == 0.0 holds, so the equality above would let a negative zero through; the sign bit has
  // to be looked at separately.
  EXPECT_FALSE(std::signbit(Real6ToDouble(Raw(0, 0, true)))) << "a zero is plain 0";
}

TEST(Envelope, RecordGivesExtremesWithConcurrentForcesAndFirstOfEquals) {
  // Six groups of 50 combinations at 6 bytes each: 6 x 50 x 6 = 1800. Groups 0 to 2 are the forces
  // at the first end, 3 to 5 those at the second.
  std::uint8_t record[1800] = {};
  auto set = [&](int group, int combination, real6 v) {
    // Combinations count from 1 but slots from 0. Fy (group 1) of combination 2 sits at (50 + 2 -
    // 1) x 6 = byte 306.
    std::memcpy(record + (group * 50 + combination - 1) * 6, v.bytes.data(), 6);
  };
  // Fx at the first end: -3, -1, -1 (a tie for the max), then slot 4 holds +9 but is not
  // looked at; Fy carries markers of the combination.
  const int fx[] = {-3, -1, -1, 9};
  for (int k = 1; k <= 4; ++k) {
    set(0, k, Real6FromInteger(fx[k - 1]));
    set(1, k, Real6FromInteger(100 * k));
  }
  // Only the listed combinations take part. If slot 4 were read too, its +9 would become the
  // maximum of Fx.
  const int combinations[] = {1, 2, 3};
  const BarEnvelope e = EnvelopeOfRecord(record, combinations);
  // The indices are end, force and kind, where kind 0 is the maximum and 1 the minimum.
  const Extreme& max = e.extreme[0][0][0];
  EXPECT_EQ(max.combination, 2);
  EXPECT_EQ(max.forces[0], Real6FromInteger(-1));
  // The other forces come from the combination that gave the extreme: 200 belongs to combination
  // 2, whereas the largest Fy by itself is 300.
  EXPECT_EQ(max.forces[1], Real6FromInteger(200));
  EXPECT_EQ(e.extreme[0][0][1].combination, 1);
  EXPECT_EQ(e.extreme[0][1][0].combination, 3);  // Fy 300
  // The second end is all zero: every extreme is combination 1.
  for (int force = 0; force < 3; ++force)
    for (int kind = 0; kind < 2; ++kind) EXPECT_EQ(e.extreme[1][force][kind].combination, 1);
}

TEST(Envelope, StructureExtremesGoToTheLowerBarThenTheFirstEnd) {
  // Builds the envelope of a bar with a single combination, so its maximum and minimum of each
  // force coincide and the test is about choosing between bars and ends. Slots that are not set
  // stay zero.
  auto bar = [](int fx1, int fx2, int fy1) {
    std::uint8_t record[1800] = {};
    const real6 values[] = {Real6FromInteger(fx1), Real6FromInteger(fy1), Real6FromInteger(fx2)};
    // Each group spans 50 x 6 = 300 bytes, and combination 1 is the first slot of its group.
    std::memcpy(record + 0 * 300, values[0].bytes.data(), 6);    // Fx, first end
    std::memcpy(record + 1 * 300, values[1].bytes.data(), 6);    // Fy, first end
    std::memcpy(record + 3 * 300, values[2].bytes.data(), 6);    // Fx, second end
    const int combinations[] = {1};
    return EnvelopeOfRecord(record, combinations);
  };
  StructureEnvelope structure;
  // Bar 0 marks an extreme that has not been filled, so bar numbers given to Add must start from
  // 1.
  EXPECT_EQ(structure.Get(0, 0).bar, 0) << "no bar yet";
  structure.Add(1, bar(5, 7, -3));
  structure.Add(2, bar(7, 7, -3));  // Fx 7 again: bar 1's second end stays
  structure.Add(3, bar(6, 8, -4));
  structure.Add(4, bar(8, 1, -4));  // Fx 8 at the first end ties bar 3's: bar 3 stays
  // The maximum of Fx runs 7 (bar 1, second end), 7 (tie, kept), 8 (bar 3, second end), 8 (tie,
  // kept). A tie between bars goes to the lower bar even when the later one has it at its first
  // end.
  const StructureExtreme& fxMax = structure.Get(0, 0);
  EXPECT_EQ(fxMax.bar, 3);
  // Here the end is numbered 1 or 2, unlike the 0 or 1 that indexes the extremes of a single bar.
  EXPECT_EQ(fxMax.end, 2);
  EXPECT_EQ(fxMax.extreme.combination, 1);
  EXPECT_EQ(fxMax.extreme.forces[0], Real6FromInteger(8));
  const StructureExtreme& fyMin = structure.Get(1, 1);
  EXPECT_EQ(fyMin.bar, 3);
  EXPECT_EQ(fyMin.end, 1);
  // The values are 5 and 7, 7 and 7, 6 and 8, 8 and 1, so the minimum is the 1 at the second end
  // of bar 4.
  const StructureExtreme& fxMin = structure.Get(0, 1);
  EXPECT_EQ(fxMin.bar, 4);
  EXPECT_EQ(fxMin.end, 2);
  // Fy at the second ends is zero everywhere, as at every first end but those given.
  EXPECT_EQ(structure.Get(1, 0).bar, 1);
  // Bar 1 has Fy -3 at its first end and 0 at its second, so the 0 wins as the greater value, not
  // through a tie.
  EXPECT_EQ(structure.Get(1, 0).end, 2);
}

TEST(Legend, ReadsLinesAndSkipsCommentsAndBlanks) {
  Legend legend;
  std::string error;
  // The text mixes a byte order mark, CRLF and LF endings, tabs, outer blanks and a last line with
  // no ending; none of these may reach a group or a formula.
  ASSERT_TRUE(ParseLegend("\xEF\xBB\xBF# from vortan-factors\r\n"
                          "\r\n"
                          "  1 ELU  1.4*1.1 + 1.4*1.2(use)  \r\n"
                          "2\tELS-QP\t1.0*1.1\n"
                          "   # another comment\n"
                          "10 meu\n"
                          "3 ELS-RARA Fator ação ≥ 1",
                          legend, error))
      << error;
  ASSERT_EQ(legend.entries.size(), 4u);
  EXPECT_EQ(legend.entries[0].combination, 1);
  EXPECT_EQ(legend.entries[0].line, 3);
  EXPECT_EQ(legend.entries[0].group, "ELU");
  EXPECT_EQ(legend.entries[0].formula, "1.4*1.1 + 1.4*1.2(use)");
  EXPECT_EQ(legend.entries[1].group, "ELS-QP");
  EXPECT_EQ(legend.entries[1].formula, "1.0*1.1");
  // The formula may be left out, but the group may not, as the next test shows.
  EXPECT_EQ(legend.entries[2].formula, "");
  EXPECT_EQ(legend.entries[3].formula, "Fator ação ≥ 1");
  EXPECT_EQ(legend.Find(10)->group, "meu");
  EXPECT_EQ(legend.Find(4), nullptr);
  // Entries stay in file order, where 3 comes after 10, so the highest combination is neither the
  // last entry nor the number of entries.
  EXPECT_EQ(legend.HighestCombination(), 10);
}

// The last cases are bytes that are not plain text: a control character, a lead byte with nothing
// after it, and an overlong two-byte form of a slash.
TEST(Legend, BadLinesNameTheLine) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"0 ELU x\n", "line 1: combination \"0\" is not 1 to 50"},
      {"\n51 ELU x\n", "line 2: combination \"51\" is not 1 to 50"},
      {"1a ELU x\n", "line 1: combination \"1a\" is not 1 to 50"},
      {"-1 ELU\n", "line 1: combination \"-1\" is not 1 to 50"},
      {"99999999999 ELU\n", "line 1: combination \"99999999999\" is not 1 to 50"},
      {"ELU 1 x\n", "line 1: combination \"ELU\" is not 1 to 50"},
      {"7\n", "line 1: combination 7 has no group"},
      {"1 ELU a\n#\n1 ELS b\n", "line 3: combination 1 was already given on line 1"},
      {"1 ELU a\x01\n", "line 1: not plain UTF-8 text"},
      {"1 ELU \xC3\n", "line 1: not plain UTF-8 text"},
      {"1 ELU \xC0\xAF\n", "line 1: not plain UTF-8 text"},
  };
  for (const Case& c : cases) {
    Legend legend;
    std::string error;
    EXPECT_FALSE(ParseLegend(c.text, legend, error)) << c.text;
    // rfind from position 0 can match only at the start, so this checks a prefix and leaves the
    // rest of the message free.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_TRUE(legend.entries.empty());
  }
}

/// A listing in the program's form, with combinations numbered as given and bars 1..bars.
std::string Listing(std::initializer_list<int> combinations, int bars, bool closed = true) {
  std::string text = "       TITULO                                                           fl:    1\r\n";
  for (int c : combinations)
    text += "\r\n       COMBINACAO.....:" + FormatInteger(c, 3) +
            "\r\n         Fator do arquivo  1, carreg.  1 =     1.0000\r\n";
  // A form feed ends the combination pages before the bar section starts; a second one at the very
  // end marks the listing as complete, which is what closed = false leaves out.
  text += "\f\r\n       ESFORCOS NAS BARRAS \r\n";
  for (int b = 1; b <= bars; ++b)
    text += "      " + FormatInteger(b, 3) + " " + std::string(56, '-') + "\r\n \r\n" +
            "            1            1.0000            2.0000            3.0000\r\n";
  if (closed) text += "\f";
  return text;
}

TEST(ListingCount, CountsTheTableHeadingsOfACompleteListing) {
  // In the case of near-headings, the lines differ from a real one by a trailing blank, a missing
  // leading blank, a narrower number and an extra digit. Counting any of them would upset the
  // sequence, which must be 1, 2, 3 and so on.
  struct Case {
    std::string listing;
    int bars;
    int count;          // 0: an error beginning with error
    const char* error;
  } cases[] = {
      {Listing({1, 2, 3}, 5), 5, 3, ""},
      {Listing({1}, 0), 0, 1, ""},
      {Listing({1, 2}, 1000), 1000, 2, ""},  // bar numbers widen their field
      {Listing({1, 2, 3}, 5, false), 5, 0, "it is not complete"},
      {Listing({1, 2, 3}, 4), 5, 0, "its bar forces section has 4 bars, the combined result file 5"},
      {Listing({1, 2, 3}, 6), 5, 0, "its bar forces section has 6 bars"},
      {Listing({}, 5), 5, 0, "it does not say the number of combinations"},
      {Listing({1, 3}, 5), 5, 0, "its combination table heads combination 3 after 1"},
      {"", 0, 0, "it is empty"},
      {"\f", 0, 0, "it does not say"},
      // Lines that only begin like a heading are not counted.
      {"       COMBINACAO.....:  1 \r\n      COMBINACAO.....:  2\r\n       COMBINACAO.....: 3\r\n"
       "       COMBINACAO.....:  04\r\n" +
           Listing({1}, 1),
       1, 1, ""},
      {"       COMBINACAO.....:  1\r\n\f", 0, 0, "it has no bar forces section"},
  };
  for (const Case& c : cases) {
    int count = 0;
    std::string error;
    // The number of bars is that of the combined result file; a listing with fewer or more belongs
    // to other results and is refused.
    const bool ok = CombinationCountFromListing(c.listing, c.bars, count, error);
    EXPECT_EQ(ok, c.count != 0) << c.listing.substr(0, 200) << error;
    if (c.count != 0) {
      EXPECT_EQ(count, c.count);
    } else {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
  }
}

TEST(ListingCount, PiecesOfAnySizeGiveTheSameCount) {
  const std::string listing = Listing({1, 2, 3, 4}, 7);
  // Small pieces cut headings, numbers and the CR LF pair in the middle, while 64 can hold a whole
  // heading, which is 26 characters long.
  for (std::size_t piece : {1u, 2u, 3u, 7u, 64u}) {
    ListingCountReader reader;
    for (std::size_t i = 0; i < listing.size(); i += piece)
      reader.Feed(std::string_view(listing).substr(i, piece));
    int count = 0;
    std::string error;
    ASSERT_TRUE(reader.Finish(7, count, error)) << piece << " " << error;
    EXPECT_EQ(count, 4);
  }
  // A line of a million characters is passed over, in any pieces, and holds no memory.
  ListingCountReader reader;
  for (int i = 0; i < 1000; ++i) reader.Feed(std::string(1000, 'x'));
  // The line break ends the long line; without it the first line of the listing would be part of
  // it.
  reader.Feed("\r\n" + listing);
  int count = 0;
  std::string error;
  EXPECT_TRUE(reader.Finish(7, count, error)) << error;
  EXPECT_EQ(count, 4);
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
    // For a refused list both sides are empty, so this also checks that no bars are left from the
    // part read before the error, such as the 1 of "1,,2".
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
    // The same vector is used throughout, and it still holds PILARES and VIGAS when the first bad
    // text is parsed, so a failure must clear earlier results too.
    EXPECT_TRUE(groups.empty());
  }
}

TEST(Legend, TheFirstCommentLineNamesTheCombinedFile) {
  struct Case {
    const char* text;
    const char* file;
  } cases[] = {
      {"# frames PORT1 PORT2; combined file PORT1-2.CBN; run 2 of 3\n1 ELU 1*1.1\n", "PORT1-2.CBN"},
      {"  #frames A; combined file  A.CBN  \n1 ELU 1*1.1\n", "A.CBN"},
      {"1 ELU 1*1.1\n# frames A; combined file A.CBN\n", "A.CBN"},  // the first comment, anywhere
      {"# made by hand\n# combined file A.CBN\n1 ELU 1*1.1\n", ""},  // only the first counts
      {"1 ELU 1*1.1\n", ""},
  };
  for (const Case& c : cases) {
    Legend legend;
    std::string error;
    ASSERT_TRUE(ParseLegend(c.text, legend, error)) << error;
    // The name runs from after the words "combined file" to a semicolon or the end of the line,
    // without outer blanks. A legend whose first comment has no such words, or that has no
    // comment, gives an empty name and still parses.
    EXPECT_EQ(CombinedFileNamed(legend), c.file) << c.text;
  }
}

}  // namespace
}  // namespace vortan
