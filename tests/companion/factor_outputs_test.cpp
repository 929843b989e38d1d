#include "companion/factor_outputs.h"

#include <gtest/gtest.h>

#include "factor_fixture.h"

namespace vortan::companion {
namespace {

const char* kExample =
    "code nbr8681\nstates ultimate frequent\nfavourable yes\naccompanying all\n"
    "frame PORT1\ncase 1 G\ncase 2 Q use\ncase 3 Q wind group=W\n"
    "frame PORT2\ncase 1 Q wind group=W\ncase 2 Q temperature\n"
    "set psi0 use 0.6\n";

TEST(FactorOutputs, KeysAreTheWholeDialogAsTyped) {
  test::Generated g =
      test::Generate("code en1990\nstates 6.10ab\naccompanying all\nframe PORT1\ncase 1 G\ncase 2 Q snow\n"
                     "frame port2\ncase 1 Q wind\n",
                     {2, 1});
  ASSERT_TRUE(g.ok) << g.error.Text();
  ASSERT_EQ(g.combinations.size(), 4u);
  // The opening key, the counts and their confirmation, the names, then per combination
  // its factors and the confirmation key alone.
  EXPECT_EQ(DialogKeys({"PORT1", "port2"}, g.cases, g.combinations),
            "\r\n2\r\n4\r\nS"
            "PORT1\r\nport2\r\n"
            "1.35\r\n0.75\r\n0.9\r\nS"      // 6.10a: 1.5*0.5, 1.5*0.6
            "1.1475\r\n1.5\r\n0.9\r\nS"     // 6.10b, snow leads: 0.85*1.35
            "1.1475\r\n0.75\r\n1.5\r\nS"    // 6.10b, wind leads
            "1.35\r\n0\r\n0\r\nS");         // G alone
}

TEST(FactorOutputs, LegendNamesEachLoadCaseWithItsKind) {
  test::Generated g = test::Generate(kExample, {3, 2});
  ASSERT_TRUE(g.ok) << g.error.Text();
  const std::string legend = LegendText("", g.cases, g.combinations, false);
  EXPECT_EQ(legend.substr(0, legend.find('\n', legend.find('\n') + 1) + 1),
            "1 ELU 1.4*1.1 + 1.4*1.2(use) + 0.84*1.3(wind) + 0.72*2.2(temperature)\n"
            "2 ELU 1.4*1.1 + 0.84*1.2(use) + 1.4*1.3(wind) + 0.72*2.2(temperature)\n");
  EXPECT_NE(legend.find("\n7 ELU 1.4*1.1\n8 ELU 1*1.1 + 1.4*1.2(use)\n"), std::string::npos);
  EXPECT_NE(legend.find("\n13 ELS-FREQ 1*1.1 + 0.4*1.2(use) + 0.3*2.2(temperature)\n"),
            std::string::npos);
  EXPECT_EQ(legend.substr(legend.rfind('\n', legend.size() - 2) + 1),
            "16 ELS-FREQ 1*1.1 + 0.3*1.2(use) + 0.3*2.1(wind) + 0.3*2.2(temperature)\n");
}

// The legend's first line names the frames and the combined file of its run; the formulas
// mark an action of several cases, an indirect case and, under grouping separate, the
// material of each direct permanent case.
TEST(FactorOutputs, LegendHeadAndTheMarksOfActionsIndirectCasesAndMaterials) {
  EXPECT_EQ(LegendHead({"PORT1", "PORT2"}, "PORT1", 1, 1),
            "# frames PORT1 PORT2; combined file PORT1.CBN\n");
  EXPECT_EQ(LegendHead({"PORT1", "PORT2"}, "PORT1-2", 2, 3),
            "# frames PORT1 PORT2; combined file PORT1-2.CBN; run 2 of 3\n");
  // The program cuts the name to 12 characters and the file's name to 12 too.
  EXPECT_EQ(LegendHead({"PORTICOCENTRAL"}, "PORTICOCENTRAL", 1, 1),
            "# frames PORTICOCENTRAL; combined file PORTICOCENTR\n");
  EXPECT_EQ(LegendHead({"PORTICO1"}, "PORTICO1", 1, 1),
            "# frames PORTICO1; combined file PORTICO1.CBN\n");

  test::Generated g = test::Generate(
      "code nbr8681\nstates ultimate\ngrouping separate\nframe A\ncase 1 G steel\ncase 2 G\n"
      "case 3 Q use action=SC\ncase 4 Q use action=SC\ncase 5 G indirect\n",
      {5, 0});
  ASSERT_TRUE(g.ok) << g.error.Text();
  const std::string legend = LegendText("# head\n", g.cases, g.combinations, true);
  // Set 1: the action SC present, the indirect case at 1.2: gamma G-steel 1.25, G-general
  // 1.5, Q 1.5 under separate.
  EXPECT_EQ(legend.substr(0, legend.find('\n', legend.find('\n') + 1) + 1),
            "# head\n"
            "1 ELU 1.25*1.1(steel) + 1.5*1.2(general) + 1.5*1.3(use:SC) + 1.5*1.4(use:SC) + "
            "1.2*1.5(indirect)\n");
  EXPECT_NE(legend.find("\n2 ELU 1.25*1.1(steel) + 1.5*1.2(general) + 1.5*1.3(use:SC) + "
                        "1.5*1.4(use:SC)\n"),
            std::string::npos)
      << legend;
}

TEST(FactorOutputs, GridShowsEveryFactorUnderItsLoadCase) {
  test::Generated g = test::Generate(
      "code nbr8681\nstates ultimate\nframe A\ncase 1 G\ncase 2 Q wind group=W\n"
      "case 3 Q wind group=W\n",
      {3, 0});
  ASSERT_TRUE(g.ok) << g.error.Text();
  // Unlike the legend, the grid keeps zeros. A column is as wide as its longest entry plus two
  // blanks, and the last is not padded.
  EXPECT_EQ(FactorGrid({"A"}, g.cases, g.combinations),
            "frame 1: A\n"
            "load case       1.1  1.2   1.3\n"
            "category        G    wind  wind\n"
            "group                W     W\n"
            "  1  ELU        1.4  1.4   0\n"
            "  2  ELU        1.4  0     1.4\n"
            "  3  ELU        1.4  0     0\n");
}

}  // namespace
}  // namespace vortan::companion
