// The listing's table of factors and its page breaks.
#include <gtest/gtest.h>

#include "combination/combination_fixture.h"

namespace vortan {
namespace {

// The text searched for joins the load case 2 line, the page 3 caption and the load case 3 line,
// so the break must fall inside a combination, without its COMBINACAO line being repeated on the
// new page.
TEST_F(Combining, ListingBreaksPagesBeforeTheFactorLineThatFindsTheCountAbove60) {
  ProgramState& s = State();
  s.FileCount = 1;
  s.CombinationCount = 11;
  s.LoadCaseCount[1] = 3;
  s.FrameFileName[1] = s.BaseName = "TAB";
  // The indices are combination, load case and file, counted from 1. Load case 1 gets 1.4 and the
  // other two -0.9, which is why both lines around the break show -0.9000.
  for (int c = 1; c <= 11; ++c)
    for (int l = 1; l <= 3; ++l) s.FactorTable[c][l][1] = Number(l == 1 ? "1.4" : "-0.9");
  WriteCombinationListing();
  // The listing has to be closed before dir.Read looks at the file, and IoResult then shows
  // whether writing it succeeded.
  CloseText(s.Listing);
  ASSERT_EQ(IoResult, 0);
  EXPECT_EQ(s.PageNumber, 3);
  const std::string cmb = dir.Read("TAB.CMB");
  const std::string breakThenCaption = "\f\r\n        " + std::string(64, ' ') + "fl:    3\r\n";
  const std::string before = "         Fator do arquivo  1, carreg.  2 =    -0.9000\r\n";
  const std::string after = "         Fator do arquivo  1, carreg.  3 =    -0.9000\r\n";
  EXPECT_NE(cmb.find(before + breakThenCaption + after), std::string::npos);
  EXPECT_NE(cmb.find("       COMBINACAO.....: 11\r\n"), std::string::npos);
  EXPECT_EQ(s.LineCount, 8);
}

TEST_F(Combining, OneCombinationOfOneLoadCase) {
  ProgramState& s = State();
  s.FileCount = 1;
  s.CombinationCount = 1;
  s.LoadCaseCount[1] = 1;
  s.FrameFileName[1] = s.BaseName = "UM";
  s.FactorTable[1][1][1] = Number("1.4");
  WriteCombinationListing();
  CloseText(s.Listing);
  EXPECT_EQ(s.LineCount, 10);
  const std::string cmb = dir.Read("UM.CMB");
  const std::string page2 = "\f\r\n        " + std::string(64, ' ') + "fl:    2\r\n       " +
                            std::string(73, '-') + "\r\n\r\n       COMBINACAO.....:  1\r\n" +
                            "         Fator do arquivo  1, carreg.  1 =     1.4000\r\n";
  // Without this check a shorter listing would make the unsigned subtraction below wrap round, and
  // substr would throw instead of the test failing cleanly.
  ASSERT_GE(cmb.size(), page2.size());
  EXPECT_EQ(cmb.substr(cmb.size() - page2.size()), page2);
}

}  // namespace
}  // namespace vortan
