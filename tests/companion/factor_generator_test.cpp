/*
 * Small rules texts are run through parsing, case layout and generation, and the outcome is
 * compared with rows worked out by hand. The shared Generate helper takes a text through these
 * steps and stops at the first failure, so a test sees either finished rows or one error with its
 * line. A table of cases fixes the rows and their order; two more tests fix the limit of 50
 * combinations and the faults that depend on load-case counts or the factor table. Expected
 * numbers rest on the shipped table unless a set line replaces them, so editing that table can
 * break them.
 */
#include "companion/factor_generator.h"

#include <gtest/gtest.h>

#include "factor_fixture.h"

namespace vortan::companion {
namespace {

struct Row {
  // One factor per load case, the first frame's cases before the second's, in shortest decimal
  // form: 1, not 1.0. A 0 stands both for an action absent from the row and for one whose factor
  // comes to zero, such as wind with psi2 0.
  const char* factors;  // "GROUP f..." in load-case order
  // For the reader only: the test compares factors and does not look at this text.
  const char* hand;     // how the row was worked out by hand
};

struct GeneratorCase {
  const char* name;
  const char* rules;
  // How many load cases each frame has, 0 for a frame not in use. The numbers must agree with the
  // case lines in rules, or no rows are generated.
  std::array<int, kMaxFrames> counts;
  // Ultimate rows go set by set, and within a set by leading action; then come the permanent
  // actions alone, the favourable rows in the same order, and the favourable permanent actions
  // alone. With 6.10ab, a set opens with its 6.10a row, which has no leading action. Without a
  // permanent action the rows of permanent actions alone drop out, as they would be all zeros.
  std::vector<Row> rows;
};

// Default factors (the shipped table):
//   nbr8681: gamma G 1.4, G-fav 1.0, Q 1.4, Q-temperature 1.2; psi0/psi1/psi2 use
//            0.5/0.4/0.3 (0.6 by `set` below), wind 0.6/0.3/0, temperature 0.6/0.5/0.3
//   en1990:  gamma G 1.35, G-fav 1.0, Q 1.5 (temperature too), xi 0.85; use 0.7/0.5/0.3,
//            snow 0.5/0.2/0, use-commercial 0.7/0.7/0.6
const GeneratorCase kCases[] = {
    {"nbr8681, two frames, a wind group across them, favourable, frequent",
     "code nbr8681\nstates ultimate frequent\nfavourable yes\n"
     "frame PORT1\ncase 1 G\ncase 2 Q use\ncase 3 Q wind group=W\n"
     "frame PORT2\ncase 1 Q wind group=W\ncase 2 Q temperature\n"
     "set psi0 use 0.6\n",
     {3, 2},
     // Load cases 1.1 G, 1.2 use, 1.3 wind/W, 2.1 wind/W, 2.2 temperature.
     // Sets: {1.2, 1.3, 2.2} then {1.2, 2.1, 2.2}.
     {{"ELU 1.4 1.4 0.84 0 0.72", "set 1, lead 1.2: 1.4 wind*0.6 = 0.84, temp 1.2*0.6 = 0.72"},
      {"ELU 1.4 0.84 1.4 0 0.72", "set 1, lead 1.3: use 1.4*0.6 = 0.84"},
      {"ELU 1.4 0.84 0.84 0 1.2", "set 1, lead 2.2: temperature's gamma 1.2"},
      {"ELU 1.4 1.4 0 0.84 0.72", "set 2, lead 1.2"},
      {"ELU 1.4 0.84 0 1.4 0.72", "set 2, lead 2.1"},
      {"ELU 1.4 0.84 0 0.84 1.2", "set 2, lead 2.2"},
      {"ELU 1.4 0 0 0 0", "G alone, 1.4"},
      {"ELU 1 1.4 0 0 0", "uplift set 1, lead 1.2: G-fav 1.0, lead alone"},
      {"ELU 1 0 1.4 0 0", "uplift set 1, lead 1.3"},
      {"ELU 1 0 0 0 1.2", "uplift set 1, lead 2.2"},
      // uplift set 2, lead 1.2 and lead 2.2 repeat rows above: given once
      {"ELU 1 0 0 1.4 0", "uplift set 2, lead 2.1"},
      {"ELU 1 0 0 0 0", "G-fav alone"},
      {"ELS-FREQ 1 0.4 0 0 0.3", "set 1, lead 1.2: psi1 use 0.4, wind psi2 0, temp psi2 0.3"},
      {"ELS-FREQ 1 0.3 0.3 0 0.3", "set 1, lead 1.3: wind psi1 0.3, use psi2 0.3"},
      {"ELS-FREQ 1 0.3 0 0 0.5", "set 1, lead 2.2: temp psi1 0.5"},
      // set 2, lead 1.2 = set 1, lead 1.2 (wind's psi2 is 0): given once
      {"ELS-FREQ 1 0.3 0 0.3 0.3", "set 2, lead 2.1"}}},
    // set 2, lead 2.2 = set 1, lead 2.2: given once

    {"en1990 ultimate (6.10) with favourable",
     "code en1990\nstates ultimate\nfavourable yes\nframe A\ncase 1 G\ncase 2 Q use\n"
     "case 3 Q wind\n",
     {3, 0},
     {{"ELU 1.35 1.5 0.9", "lead 2: wind 1.5*0.6 = 0.9"},
      {"ELU 1.35 1.05 1.5", "lead 3: use 1.5*0.7 = 1.05"},
      {"ELU 1.35 0 0", "G alone"},
      {"ELU 1 1.5 0", "uplift, lead 2 alone"},
      {"ELU 1 0 1.5", "uplift, lead 3 alone"},
      {"ELU 1 0 0", "G-fav alone"}}},

    {"en1990 6.10ab, 6.10a then 6.10b per set, then G alone",
     "code en1990\nstates 6.10ab\nframe A\ncase 1 G\ncase 2 Q use\ncase 3 Q snow\n",
     {3, 0},
     {{"ELU 1.35 1.05 0.75", "6.10a: 1.5*0.7 = 1.05, 1.5*0.5 = 0.75"},
      {"ELU 1.1475 1.5 0.75", "6.10b lead 2: xi*gamma G = 0.85*1.35 = 1.1475"},
      {"ELU 1.1475 1.05 1.5", "6.10b lead 3"},
      {"ELU 1.35 0 0", "G alone"}}},

    {"en1990 6.10ab with favourable and a temperature action",
     "code en1990\nstates 6.10ab\nfavourable yes\nframe A\ncase 1 G\ncase 2 Q temperature\n",
     {2, 0},
     {{"ELU 1.35 0.9", "6.10a: 1.5*0.6 = 0.9"},
      {"ELU 1.1475 1.5", "6.10b lead 2: temperature's gamma is 1.5 in en1990"},
      {"ELU 1.35 0", "G alone"},
      {"ELU 1 1.5", "uplift: G-fav 1.0 + 1.5 lead"},
      {"ELU 1 0", "G-fav alone"}}},

    {"en1990 service states: quasi-permanent, frequent, rare with psi0 for the others",
     "code en1990\nstates quasi-permanent frequent rare\n"
     "frame A\ncase 1 G\ncase 2 Q use\ncase 3 Q snow\n",
     {3, 0},
     {{"ELS-QP 1 0.3 0", "psi2: use 0.3, snow 0"},
      {"ELS-FREQ 1 0.5 0", "lead 2: psi1 use 0.5, psi2 snow 0"},
      {"ELS-FREQ 1 0.3 0.2", "lead 3: psi1 snow 0.2, psi2 use 0.3"},
      {"ELS-RARA 1 1 0.5", "lead 2, psi0 snow 0.5"},
      {"ELS-RARA 1 0.7 1", "lead 3, psi0 use 0.7"}}},

    {"nbr8681 rare takes psi1 for the others; quasi-permanent rows of a wind group merge",
     "code nbr8681\nstates quasi-permanent rare\nframe A\ncase 1 G\ncase 2 G\n"
     "case 3 Q use\ncase 4 Q wind group=V\ncase 5 Q wind group=V\ncase 6 Q temperature\n",
     {6, 0},
     // Sets {3, 4, 6} and {3, 5, 6}.
     {{"ELS-QP 1 1 0.3 0 0 0.3", "psi2 use 0.3, wind 0, temp 0.3; set 2 gives the same row"},
      {"ELS-RARA 1 1 1 0.3 0 0.5", "set 1, lead 3: psi1 wind 0.3, temp 0.5"},
      {"ELS-RARA 1 1 0.4 1 0 0.5", "set 1, lead 4: psi1 use 0.4"},
      {"ELS-RARA 1 1 0.4 0.3 0 1", "set 1, lead 6"},
      {"ELS-RARA 1 1 1 0 0.3 0.5", "set 2, lead 3"},
      {"ELS-RARA 1 1 0.4 0 1 0.5", "set 2, lead 5"},
      {"ELS-RARA 1 1 0.4 0 0.3 1", "set 2, lead 6"}}},

    {"two groups turn like an odometer, the last fastest; no permanent action",
     "code en1990\nstates quasi-permanent\nframe A\ncase 1 Q use group=A\n"
     "case 2 Q use group=B\ncase 3 Q use group=A\nframe B\ncase 1 Q use group=B\n",
     {3, 1},
     // Group A = {1.1, 1.3}, group B = {1.2, 2.1}; sets (1.1,1.2) (1.1,2.1) (1.3,1.2) (1.3,2.1).
     {{"ELS-QP 0.3 0.3 0 0", "set A=1.1 B=1.2: psi2 use 0.3"},
      {"ELS-QP 0.3 0 0 0.3", "set A=1.1 B=2.1"},
      {"ELS-QP 0 0.3 0.3 0", "set A=1.3 B=1.2"},
      {"ELS-QP 0 0 0.3 0.3", "set A=1.3 B=2.1"}}},

    {"nbr8681 ultimate without a permanent action: no row of zeros",
     "code nbr8681\nstates ultimate\nframe A\ncase 1 Q use\n",
     {1, 0},
     {{"ELU 1.4", "lead 1: 1.4"}}},

    {"no variable action: each state gives its permanent rows only",
     "code nbr8681\nstates ultimate quasi-permanent frequent rare\nfavourable yes\n"
     "frame A\ncase 1 G\ncase 2 G\n",
     {2, 0},
     {{"ELU 1.4 1.4", "G alone"},
      {"ELU 1 1", "G-fav alone"},
      {"ELS-QP 1 1", "G"},
      {"ELS-FREQ 1 1", "G"},
      {"ELS-RARA 1 1", "G"}}},

    {"set lines replace the table's values; roof needs them in nbr8681",
     "code nbr8681\nstates ultimate frequent\nframe A\ncase 1 G\ncase 2 Q roof\ncase 3 Q use\n"
     "set psi0 roof 0\nset psi1 roof 0.25\nset psi2 roof 0\nset gamma Q 1.5\nset gamma G 1.35\n",
     {3, 0},
     {{"ELU 1.35 1.5 0.75", "lead 2: use 1.5*0.5 = 0.75"},
      {"ELU 1.35 0 1.5", "lead 3: roof 1.5*0 = 0"},
      {"ELU 1.35 0 0", "G alone"},
      {"ELS-FREQ 1 0.25 0.3", "lead 2: psi1 roof 0.25, psi2 use 0.3"},
      {"ELS-FREQ 1 0 0.4", "lead 3: psi1 use 0.4, psi2 roof 0"}}},
};

// Trace of the first case: winds 1.3 and 2.1 share group W, so a row holds at most one of them,
// which makes two sets of three actions and six ultimate rows. With use leading in set 1 the row
// is 1.4, 1.4, 1.4 x 0.6 = 0.84, 0 for the absent wind and 1.2 x 0.6 = 0.72. Favourable rows carry
// the leading action alone, so both sets give the same row for use and for temperature, and the
// repeat is dropped.
TEST(FactorGenerator, RulesGiveTheHandCalculatedRowsInOrder) {
  for (const GeneratorCase& c : kCases) {
    SCOPED_TRACE(c.name);
    test::Generated g = test::Generate(c.rules, c.counts);
    ASSERT_TRUE(g.ok) << g.error.Text();
    std::vector<std::string> expected;
    for (const Row& r : c.rows) expected.push_back(r.factors);
    // Rows are compared as text, so their number, order and exact decimals matter: 0.85 x 1.35
    // must give 1.1475, unrounded. The group is part of the row, so equal factors in different
    // states are not repeats: the case without variable actions keeps "1 1" under ELU, ELS-QP,
    // ELS-FREQ and ELS-RARA.
    EXPECT_EQ(g.rows, expected);
  }
}

// The largest job the program takes, and one more.
TEST(FactorGenerator, FiftyCombinationsAreTakenAndFiftyOneRefusedWithTheReason) {
  // One group of 7 and 6 actions outside it: 7 sets, 7 leading actions in each, 49 rows, and
  // G alone: 50.
  const char* fifty =
      "code nbr8681\nstates ultimate\n"
      "frame A\ncase 1 G\ncase 2 Q use group=X\ncase 3 Q use group=X\ncase 4 Q use group=X\n"
      "case 5 Q use group=X\ncase 6 Q use group=X\ncase 7 Q use group=X\ncase 8 Q use group=X\n"
      "frame B\ncase 1 Q use\ncase 2 Q use\ncase 3 Q use\ncase 4 Q use\ncase 5 Q use\n"
      "case 6 Q use\ncase 7 G\n";
  // Frame A has G and the seven of group X, frame B six variable actions and a second G. All
  // variable actions are of kind use, yet no two rows coincide, because the leading one gets 1.4
  // and the others 1.4 x 0.5 = 0.7. Dropping repeats therefore does not lower the count.
  test::Generated g = test::Generate(fifty, {8, 7});
  ASSERT_TRUE(g.ok) << g.error.Text();
  EXPECT_EQ(g.combinations.size(), 50u);

  // A group of 5 and 9 actions outside it: 5 sets of 10 leading actions, and G alone: 51.
  const char* fiftyOne =
      "code nbr8681\nstates ultimate\n"
      "frame A\ncase 1 G\ncase 2 Q use group=X\ncase 3 Q use group=X\ncase 4 Q use group=X\n"
      "case 5 Q use group=X\ncase 6 Q use group=X\ncase 7 Q use\ncase 8 Q use\n"
      "frame B\ncase 1 Q use\ncase 2 Q use\ncase 3 Q use\ncase 4 Q use\ncase 5 Q use\n"
      "case 6 Q use\ncase 7 Q use\ncase 8 G\n";
  // The group's present member can lead as well as the nine outside it, so a set has 1 + 9 = 10
  // leading actions, and 5 x 10 + 1 = 51. Assigning to g replaces the whole result, so nothing of
  // the first run is left in it.
  g = test::Generate(fiftyOne, {8, 8});
  ASSERT_FALSE(g.ok);
  // The message is compared in full because it explains the total: the count per state, the sets
  // with the group behind them, and the leading actions in each.
  EXPECT_EQ(g.error.message,
            "51 combinations, more than the 50 the program takes: ultimate 51; 5 sets of "
            "present actions (group X of 5), 10 leading actions in each. Name fewer states, "
            "or split the job in two rules files");
}

TEST(FactorGenerator, FaultsFoundOnlyWithTheFramesOrTheTableNameTheirLine) {
  struct Case {
    const char* rules;
    // Two cases disagree with their rules on purpose. Two load cases declared but only case 1
    // given is reported at the frame line, 3; a case 3 where two are declared is reported at its
    // own line, 5.
    std::array<int, kMaxFrames> counts;
    // 0 where no single line is at fault, as when the rules as a whole yield nothing.
    int line;
    const char* message;
  };
  // A missing factor is reported at the line of the case that needs it. In the second entry psi1
  // of roof is set, so the gap is psi2, which roof needs when use leads and roof only accompanies
  // it.
  const Case cases[] = {
      // Snow's psi0 is needed once use leads (snow alone, leading, would need none).
      {"code nbr8681\nstates ultimate\nframe A\ncase 1 G\ncase 2 Q snow\ncase 3 Q use\n",
       {3, 0}, 5,
       "load case 1.2 is of kind snow, for which nbr8681's table gives no psi0 snow: add a "
       "line `set psi0 snow V`"},
      // Only the factors the states use are needed: frequent needs psi1 and psi2.
      {"code nbr8681\nstates frequent\nframe A\ncase 1 Q roof\ncase 2 Q use\n"
       "set psi1 roof 0.2\n",
       {2, 0}, 4, "gives no psi2 roof"},
      {"code nbr8681\nstates ultimate\nframe A\ncase 1 G\n", {2, 0}, 3,
       "frame A: load case 2 has no category"},
      {"code nbr8681\nstates ultimate\nframe A\ncase 1 G\ncase 3 G\n", {2, 0}, 5,
       "case 3 of frame A, but its frame data file declares 2 load cases"},
      {"code nbr8681\nstates ultimate\nframe A\n", {0, 0}, 0, "the rules yield no combination"},
  };
  for (const Case& c : cases) {
    test::Generated g = test::Generate(c.rules, c.counts);
    EXPECT_FALSE(g.ok) << c.rules;
    EXPECT_EQ(g.error.line, c.line) << c.rules << g.error.Text();
    EXPECT_NE(g.error.message.find(c.message), std::string::npos) << g.error.Text();
  }
}

}  // namespace
}  // namespace vortan::companion
