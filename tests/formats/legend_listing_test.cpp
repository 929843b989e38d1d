// What the companions read back from the program's and vortan-factors' files: the legend
// and the count of combinations read from a listing.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "formats/legend.h"
#include "formats/listing_count.h"
#include "runtime/number_text.h"

namespace vortan::formats {
namespace {

TEST(Legend, ReadsLinesAndSkipsCommentsAndBlanks) {
  Legend legend;
  std::string error;
  // The text mixes a byte order mark, both kinds of line end, blanks and tabs between fields, and
  // a last line with no line end.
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
  // A group is required but a formula is not: "10 meu" is a full entry with an empty formula.
  EXPECT_EQ(legend.entries[2].formula, "");
  EXPECT_EQ(legend.entries[3].formula, "Fator ação ≥ 1");
  // Find goes by combination number, not by position: 10 is the third entry. A number not in the
  // legend gives a null pointer.
  EXPECT_EQ(legend.Find(10)->group, "meu");
  EXPECT_EQ(legend.Find(4), nullptr);
  // The highest number is not that of the last entry, which is 3, since lines may come in any
  // order.
  EXPECT_EQ(legend.HighestCombination(), 10);
}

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
    // Searching backwards from position 0 can match only there, so this asks whether the message
    // begins with the expected text.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_TRUE(legend.entries.empty());
  }
}

/// A listing in the program's form, with combinations numbered as given and bars 1..bars.
std::string Listing(std::initializer_list<int> combinations, int bars, bool closed = true) {
  std::string text = "       TITULO                                                           fl:    1\r\n";
  // One table heading per combination, with the number right-aligned in three places; this is what
  // the reader counts.
  for (int c : combinations)
    text += "\r\n       COMBINACAO.....:" + FormatInteger(c, 3) +
            "\r\n         Fator do arquivo  1, carreg.  1 =     1.0000\r\n";
  // A form feed ends the combination table and starts the bar forces section, whose bar headings
  // follow.
  text += "\f\r\n       ESFORCOS NAS BARRAS \r\n";
  for (int b = 1; b <= bars; ++b)
    text += "      " + FormatInteger(b, 3) + " " + std::string(56, '-') + "\r\n \r\n" +
            "            1            1.0000            2.0000            3.0000\r\n";
  // The closing form feed marks the listing as complete; without it the reader refuses the
  // listing, however many bars it holds.
  if (closed) text += "\f";
  return text;
}

TEST(ListingCount, CountsTheTableHeadingsOfACompleteListing) {
  struct Case {
    std::string listing;
    // The number of bars in the combined result file, which the listing's own bar headings must
    // match: 4 or 6 headings against 5 are errors.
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
    // In the case of lookalike lines, the four differ from a heading by a trailing blank, one
    // leading blank too few, a number field of two places and one of four. Only the heading from
    // Listing({1}, 1) is left, so the count is 1.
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
  // Pieces of one byte split every heading and every CR LF pair, so the reader has to carry an
  // unfinished line from one Feed to the next.
  const std::string listing = Listing({1, 2, 3, 4}, 7);
  for (std::size_t piece : {1u, 2u, 3u, 7u, 64u}) {
    // Each piece size needs its own reader, because the lines and headings already fed stay with
    // it until Finish.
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
  // The line end comes first to close the long line; otherwise the listing's title would be taken
  // as more of it.
  reader.Feed("\r\n" + listing);
  int count = 0;
  std::string error;
  EXPECT_TRUE(reader.Finish(7, count, error)) << error;
  EXPECT_EQ(count, 4);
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
    // The name is what follows "combined file" in the first comment, without the blanks around it
    // and ending at a semicolon: "PORT1-2.CBN; run 2 of 3" gives PORT1-2.CBN.
    Legend legend;
    std::string error;
    ASSERT_TRUE(ParseLegend(c.text, legend, error)) << error;
    // A legend that names no file is still a good legend: it parses, and the name comes back
    // empty.
    EXPECT_EQ(CombinedFileNamed(legend), c.file) << c.text;
  }
}

}  // namespace
}  // namespace vortan::formats
