/*
 * Checks the factor generator against rows worked out by hand. A table entry pairs a rules text
 * and the load case count of each frame with the rows it must give; ExpectRows sends the text
 * through test::Generate and compares the result in order. kExtended runs as written, while kToday
 * runs with `accompanying all` inserted, and its rows are then looked up again among those the
 * default gives. The other tests cover the packing into runs of 50, the run names, the refusal
 * above 20 runs, and the line and message of a fault.
 */
#include "companion/factor_generator.h"

#include <gtest/gtest.h>

#include "factor_fixture.h"

namespace vortan::companion {
namespace {

struct Row {
  // Compared as text, so a number must be spelled as the generator prints it: 1.5*0.6 is written
  // 0.9, and 0.90 would not match.
  const char* factors;  // "GROUP f..." in load-case order
  const char* hand;     // how the row was worked out by hand
};

// A rules text with the rows it must give. A row that comes up again within the same state is
// listed once, at its first place. The same factors under another state are a row of their own, as
// "ELS-QP 1 1" and "ELS-FREQ 1 1" show in the entry without a variable action.
struct GeneratorCase {
  const char* name;
  // The `code` line must come first and end in a newline, because WithAccompanyingAll inserts its
  // statement right after it.
  const char* rules;
  // Load cases that each frame's data file declares, in the order of the `frame` lines, with 0
  // where the rules have no second frame. Each case from 1 to this count needs a `case` line: too
  // few or too many is a fault, as the last test shows.
  std::array<int, kMaxFrames> counts;
  // The order counts. The rows of one state stand together; within them set follows set, and
  // inside a set the leading actions follow one another by load case.
  std::vector<Row> rows;
};

// Default factors (the shipped table):
//   nbr8681: gamma G 1.4, G-fav 1.0, Q 1.4, Q-temperature 1.2; psi0/psi1/psi2 use
//            0.5/0.4/0.3 (0.6 by `set` below), wind 0.6/0.3/0, temperature 0.6/0.5/0.3
//   en1990:  gamma G 1.35, G-fav 1.0, Q 1.5 (temperature too), xi 0.85; use 0.7/0.5/0.3,
//            snow 0.5/0.2/0, use-commercial 0.7/0.7/0.6
// The rows of rules files without the new statements, as the earlier versions wrote them:
// `accompanying all` must give exactly these.
const GeneratorCase kToday[] = {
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

// Default factors of the new statements: nbr8681 gamma G-indirect 1.2, G-indirect-fav 0;
// under grouping separate gamma G-steel 1.25, G-in-situ 1.35, G-general 1.5, Q 1.5, Q-wind
// 1.4, Q-temperature 1.2.
const GeneratorCase kExtended[] = {
    {"an absent group member: a group's choices are each member, then none (any)",
     "code nbr8681\nstates ultimate\nframe A\ncase 1 G\ncase 2 Q wind group=W\n"
     "case 3 Q wind group=W\ncase 4 Q use\n",
     {4, 0},
     // Positions: group W (1.2, 1.3, none), then use 1.4 (present, absent).
     {{"ELU 1.4 1.4 0 0.7", "W=1.2, use present, wind leads: use 1.4*0.5 = 0.7"},
      {"ELU 1.4 0.84 0 1.4", "W=1.2, use present, use leads: wind 1.4*0.6 = 0.84"},
      {"ELU 1.4 1.4 0 0", "W=1.2, use absent"},
      {"ELU 1.4 0 1.4 0.7", "W=1.3, use present, wind leads"},
      {"ELU 1.4 0 0.84 1.4", "W=1.3, use present, use leads"},
      {"ELU 1.4 0 1.4 0", "W=1.3, use absent"},
      {"ELU 1.4 0 0 1.4", "no wind, use present: 1.4*G + 1.4*use"},
      {"ELU 1.4 0 0 0", "no wind, use absent: G alone"}}},

    {"the same rules with accompanying all: a member of the group always present",
     "code nbr8681\nstates ultimate\naccompanying all\nframe A\ncase 1 G\ncase 2 Q wind group=W\n"
     "case 3 Q wind group=W\ncase 4 Q use\n",
     {4, 0},
     {{"ELU 1.4 1.4 0 0.7", "W=1.2, wind leads"},
      {"ELU 1.4 0.84 0 1.4", "W=1.2, use leads"},
      {"ELU 1.4 0 1.4 0.7", "W=1.3, wind leads"},
      {"ELU 1.4 0 0.84 1.4", "W=1.3, use leads"},
      {"ELU 1.4 0 0 0", "G alone"}}},

    {"an action of two cases leads as a whole and is absent as a whole",
     "code nbr8681\nstates ultimate frequent\nframe A\ncase 1 G\ncase 2 Q use action=SC\n"
     "case 3 Q use action=SC\ncase 4 Q wind\n",
     {4, 0},
     // Positions: SC (present, absent), wind (present, absent).
     {{"ELU 1.4 1.4 1.4 0.84", "SC and wind, SC leads: both its cases at 1.4, wind 1.4*0.6"},
      {"ELU 1.4 0.7 0.7 1.4", "SC and wind, wind leads: both SC cases at 1.4*0.5"},
      {"ELU 1.4 1.4 1.4 0", "SC alone"},
      {"ELU 1.4 0 0 1.4", "wind alone"},
      {"ELU 1.4 0 0 0", "G alone"},
      {"ELS-FREQ 1 0.4 0.4 0", "SC leads: psi1 use 0.4, wind psi2 0"},
      {"ELS-FREQ 1 0.3 0.3 0.3", "wind leads: psi1 wind 0.3, SC psi2 0.3"},
      // SC alone gives 1 0.4 0.4 0 again: left out
      {"ELS-FREQ 1 0 0 0.3", "wind alone"},
      {"ELS-FREQ 1 0 0 0", "G alone"}}},

    {"an indirect case at 1.2 and absent; favourable permanent position first",
     "code nbr8681\nstates ultimate quasi-permanent\nfavourable yes\nframe A\ncase 1 G\n"
     "case 2 G indirect\ncase 3 Q use\n",
     {3, 0},
     // Ultimate positions: permanent (unfavourable, favourable), indirect 1.2 (1.2, 0), use.
     {{"ELU 1.4 1.2 1.4", "G 1.4, settlement 1.2, use leads"},
      {"ELU 1.4 1.2 0", "use absent"},
      {"ELU 1.4 0 1.4", "settlement at G-indirect-fav 0: absent"},
      {"ELU 1.4 0 0", "G alone"},
      {"ELU 1 1.2 1.4", "G favourable 1.0"},
      {"ELU 1 1.2 0", ""},
      {"ELU 1 0 1.4", ""},
      {"ELU 1 0 0", "G-fav alone"},
      // Quasi-permanent positions: indirect, use.
      {"ELS-QP 1 1 0.3", "settlement at 1 (its factor 1.2 is not 0), psi2 use 0.3"},
      {"ELS-QP 1 1 0", ""},
      {"ELS-QP 1 0 0.3", "settlement absent (its factor 0)"},
      {"ELS-QP 1 0 0", ""}}},

    {"the same with accompanying all: today's blocks, the indirect case at each set's choice",
     "code nbr8681\nstates ultimate quasi-permanent\nfavourable yes\naccompanying all\nframe A\n"
     "case 1 G\ncase 2 G indirect\ncase 3 Q use\n",
     {3, 0},
     {{"ELU 1.4 1.2 1.4", "set indirect 1.2, use leads"},
      {"ELU 1.4 0 1.4", "set indirect 0"},
      {"ELU 1.4 0 0", "the direct permanent case alone"},
      {"ELU 1 1.2 1.4", "uplift, set indirect 1.2: G-fav + use alone"},
      {"ELU 1 0 1.4", "uplift, set indirect 0"},
      {"ELU 1 0 0", "G-fav alone, direct only"},
      {"ELS-QP 1 1 0.3", ""},
      {"ELS-QP 1 0 0.3", ""}}},

    {"grouping separate: three materials each favourable on its own; wind, temperature and "
     "use in one group",
     "code nbr8681\nstates ultimate\nfavourable yes\ngrouping separate\nframe A\ncase 1 G steel\n"
     "case 2 G in-situ\ncase 3 G\ncase 4 Q wind group=V\ncase 5 Q temperature group=V\n"
     "case 6 Q use group=V\n",
     {6, 0},
     // Positions: 1.1, 1.2, 1.3 (each unfavourable 1.25 / 1.35 / 1.5, favourable 1), then
     // group V: wind 1.4, temperature 1.2, use 1.5, none.
     {{"ELU 1.25 1.35 1.5 1.4 0 0", "all unfavourable, wind"},
      {"ELU 1.25 1.35 1.5 0 1.2 0", "temperature"},
      {"ELU 1.25 1.35 1.5 0 0 1.5", "use"},
      {"ELU 1.25 1.35 1.5 0 0 0", "none"},
      {"ELU 1.25 1.35 1 1.4 0 0", "1.3 favourable"},
      {"ELU 1.25 1.35 1 0 1.2 0", ""},
      {"ELU 1.25 1.35 1 0 0 1.5", ""},
      {"ELU 1.25 1.35 1 0 0 0", ""},
      {"ELU 1.25 1 1.5 1.4 0 0", "1.2 favourable"},
      {"ELU 1.25 1 1.5 0 1.2 0", ""},
      {"ELU 1.25 1 1.5 0 0 1.5", ""},
      {"ELU 1.25 1 1.5 0 0 0", ""},
      {"ELU 1.25 1 1 1.4 0 0", "1.2 and 1.3 favourable"},
      {"ELU 1.25 1 1 0 1.2 0", ""},
      {"ELU 1.25 1 1 0 0 1.5", ""},
      {"ELU 1.25 1 1 0 0 0", ""},
      {"ELU 1 1.35 1.5 1.4 0 0", "1.1 favourable"},
      {"ELU 1 1.35 1.5 0 1.2 0", ""},
      {"ELU 1 1.35 1.5 0 0 1.5", ""},
      {"ELU 1 1.35 1.5 0 0 0", ""},
      {"ELU 1 1.35 1 1.4 0 0", ""},
      {"ELU 1 1.35 1 0 1.2 0", ""},
      {"ELU 1 1.35 1 0 0 1.5", ""},
      {"ELU 1 1.35 1 0 0 0", ""},
      {"ELU 1 1 1.5 1.4 0 0", ""},
      {"ELU 1 1 1.5 0 1.2 0", ""},
      {"ELU 1 1 1.5 0 0 1.5", ""},
      {"ELU 1 1 1.5 0 0 0", ""},
      {"ELU 1 1 1 1.4 0 0", "all favourable"},
      {"ELU 1 1 1 0 1.2 0", ""},
      {"ELU 1 1 1 0 0 1.5", ""},
      {"ELU 1 1 1 0 0 0", ""}}},

    {"grouping separate: each kind's gamma with the others' psi0",
     "code nbr8681\nstates ultimate\ngrouping separate\naccompanying all\nframe A\n"
     "case 1 G steel\ncase 2 Q wind\ncase 3 Q temperature\ncase 4 Q use\n",
     {4, 0},
     {{"ELU 1.25 1.4 0.72 0.75", "wind leads 1.4; temperature 1.2*0.6, use 1.5*0.5"},
      {"ELU 1.25 0.84 1.2 0.75", "temperature leads; wind 1.4*0.6 = 0.84"},
      {"ELU 1.25 0.84 0.72 1.5", "use leads"},
      {"ELU 1.25 0 0 0", "G-steel alone"}}},

    {"building-type-1 and a set of the specific key over the table's",
     "code nbr8681\nstates ultimate\ngrouping building-type-1\nframe A\ncase 1 G\ncase 2 Q wind\n"
     "set gamma Q-wind 1.3\n",
     {2, 0},
     {{"ELU 1.35 1.3", "G 1.35 (Tabela 2), set Q-wind 1.3 over the table's Q 1.5"},
      {"ELU 1.35 0", ""}}},

    {"en1990 6.10ab: permanent and indirect positions, 6.10a then 6.10b per set",
     "code en1990\nstates 6.10ab\nfavourable yes\nframe A\ncase 1 G\ncase 2 G indirect\n"
     "case 3 Q use\nset gamma G-indirect 1.2\nset gamma G-indirect-fav 0\n",
     {3, 0},
     // Positions: permanent 1.1 (1.35, 1), indirect 1.2 (1.2, 0), use (present, absent).
     {{"ELU 1.35 1.2 1.05", "6.10a: use 1.5*0.7 = 1.05"},
      {"ELU 1.1475 1.2 1.5", "6.10b: 0.85*1.35 = 1.1475, the indirect case without xi"},
      {"ELU 1.35 1.2 0", "6.10a, use absent (no 6.10b without a leading action)"},
      {"ELU 1.35 0 1.05", ""},
      {"ELU 1.1475 0 1.5", ""},
      {"ELU 1.35 0 0", ""},
      {"ELU 1 1.2 1.05", "favourable: G-fav 1.0"},
      {"ELU 1 1.2 1.5", "6.10b favourable: G-fav without xi"},
      {"ELU 1 1.2 0", ""},
      {"ELU 1 0 1.05", ""},
      {"ELU 1 0 1.5", ""},
      {"ELU 1 0 0", ""}}},

    {"direct permanent cases of one source share one favourable position (en1990)",
     "code en1990\nstates ultimate\nfavourable yes\nframe A\ncase 1 G action=D\ncase 2 G\n"
     "case 3 G action=D\n",
     {3, 0},
     {{"ELU 1.35 1.35 1.35", ""},
      {"ELU 1.35 1 1.35", "1.2 favourable on its own"},
      {"ELU 1 1.35 1", "D (1.1 and 1.3) favourable together"},
      {"ELU 1 1 1", ""}}},
};

// Returns the rules with one more statement, placed after the `code` line. Each later line moves
// down by one, so the line number of a fault would no longer match the text as written in the
// table; the fault test therefore uses its rules unchanged.
std::string WithAccompanyingAll(const std::string& rules) {
  // The position just past the first newline. In the nbr8681 rules that newline is at index 12, so
  // the text is split at 13. Without a newline, npos + 1 wraps to 0 and the statement would land
  // before everything else.
  const std::size_t firstLineEnd = rules.find('\n') + 1;
  return rules.substr(0, firstLineEnd) + "accompanying all\n" + rules.substr(firstLineEnd);
}

void ExpectRows(const GeneratorCase& c, const std::string& rules) {
  SCOPED_TRACE(c.name);
  test::Generated g = test::Generate(rules, c.counts);
  // ASSERT returns from this function only: the caller's loop goes on with the next entry, and the
  // rows of a refused job are not compared.
  ASSERT_TRUE(g.ok) << g.error.Text();
  std::vector<std::string> expected;
  for (const Row& r : c.rows) expected.push_back(r.factors);
  // Whole vectors are compared, so a missing, extra, repeated or misplaced row fails, not only a
  // wrong factor.
  EXPECT_EQ(g.rows, expected);
}

// Each position (permanent, indirect, an action or a group) takes its choices in turn, the last
// position fastest. An `ultimate` set gives one row for each present action as the leading one, or
// a single row when none is present. In the first entry W has 3 choices and use has 2, which makes
// 6 sets; the two with both present give 2 rows each and the other four give 1 each, so 8 rows.
TEST(FactorGenerator, RulesGiveTheHandCalculatedRowsInOrder) {
  for (const GeneratorCase& c : kExtended) ExpectRows(c, c.rules);
}

// With all, a set holds each ungrouped variable action and one member of each group. In the first
// entry group W has two members, so two sets of three leading actions give 6 rows, and G alone is
// the 7th. The uplift block adds 4 rows, its other 2 being repeats, and then G-fav alone: 12
// ultimate rows, followed by 4 frequent ones.
TEST(FactorGenerator, AccompanyingAllGivesTodaysRows) {
  for (const GeneratorCase& c : kToday) ExpectRows(c, WithAccompanyingAll(c.rules));
}

// The default, any, gives every row that all gives (all's rows are those of sets where every
// accompanying action is present, and the favourable block's rows are any's with the
// permanent actions favourable and the others absent) and more.
TEST(FactorGenerator, AnyGivesEveryRowOfAll) {
  // These rules hold no `accompanying` statement of their own, so the same text can run both ways.
  for (const GeneratorCase& c : kToday) {
    SCOPED_TRACE(c.name);
    test::Generated all = test::Generate(WithAccompanyingAll(c.rules), c.counts);
    test::Generated any = test::Generate(c.rules, c.counts);
    ASSERT_TRUE(any.ok && all.ok) << any.error.Text();
    // Only presence is looked for, not place: the two ways list their sets differently, and a row
    // of all may stand between rows that only any gives.
    for (const std::string& row : all.rows)
      EXPECT_NE(std::find(any.rows.begin(), any.rows.end(), row), any.rows.end()) << row;
    // Equal counts are allowed. The entry with `case 1 Q use` alone gives the row 1.4 either way,
    // for its absent choice would be a row of zeros, which is no combination.
    EXPECT_GE(any.rows.size(), all.rows.size());
  }
}

// Many combinations are packed into runs of at most 50: a state that fits in one run but not
// in the rest of the current one starts a new run; a longer one fills run after run.
TEST(FactorGenerator, RowsArePackedIntoRunsStateByState) {
  // Builds combinations without the generator: a count of rows for each state, in the order
  // listed, each row with a single factor. PackIntoRuns can thus be tested on sizes chosen at
  // will.
  auto rows = [](std::initializer_list<std::pair<LimitState, int>> states) {
    std::vector<Combination> all;
    // Declared outside the loop over the states, so the numbers run on from one state to the next
    // and tell a row's place in the whole list: after 80 ultimate rows the first frequent one is
    // 81.
    int n = 0;
    for (auto [state, count] : states)
      for (int i = 0; i < count; ++i) all.push_back({state, {Decimal(++n, 0)}});
    return all;
  };
  auto sizes = [](const std::vector<std::vector<Combination>>& runs) {
    std::vector<std::size_t> s;
    for (const auto& r : runs) s.push_back(r.size());
    return s;
  };
  using S = LimitState;
  // 30 + 20 is exactly 50: the limit itself still fits in one run.
  EXPECT_EQ(sizes(PackIntoRuns(rows({{S::Ultimate, 30}, {S::Frequent, 20}}))),
            (std::vector<std::size_t>{50}));
  // One row more makes 51, so the 21 frequent rows move together to a run of their own and leave
  // the first at 30, rather than filling it and being split.
  EXPECT_EQ(sizes(PackIntoRuns(rows({{S::Ultimate, 30}, {S::Frequent, 21}}))),
            (std::vector<std::size_t>{30, 21}));
  // 80 ultimate rows fill run 1 and continue in run 2; 30 frequent rows do not fit in the
  // 20 left of run 2: run 3.
  const auto runs = PackIntoRuns(rows({{S::Ultimate, 80}, {S::Frequent, 30}, {S::Rare, 15}}));
  // Run 3 starts with the 30 frequent rows, and the 15 rare ones fit in the 20 places left there,
  // which gives 45.
  EXPECT_EQ(sizes(runs), (std::vector<std::size_t>{50, 30, 45}));
  // Run 2 holds rows 51 to 80: a split state goes on where the run before it stopped, with no row
  // lost or given twice.
  EXPECT_EQ(runs[1].back().factors[0].ToText(), "80");
  EXPECT_EQ(runs[2].front().factors[0].ToText(), "81");
  // A long state continues the current run first: 10 rare rows, then 95 ultimate rows.
  EXPECT_EQ(sizes(PackIntoRuns(rows({{S::Rare, 10}, {S::Ultimate, 95}}))),
            (std::vector<std::size_t>{50, 50, 5}));

  // The arguments are the name, the number of this run and the number of runs. A single run keeps
  // the name as it is; the number is appended only when there are several.
  EXPECT_EQ(RunName("PORT1", 1, 1), "PORT1");
  EXPECT_EQ(RunName("PORT1", 1, 3), "PORT1-1");
  // The result keeps to 8 characters, and it is the name that gives way, not the number: "-12"
  // takes 3, so PORTICO keeps 5 letters, and "-2" takes 2, so PORTICO1 keeps 6.
  EXPECT_EQ(RunName("PORTICO", 12, 12), "PORTI-12");
  EXPECT_EQ(RunName("PORTICO1", 2, 3), "PORTIC-2");
  // Letters, digits, underscore and hyphen are accepted; an accented letter or a space makes the
  // name fail.
  EXPECT_TRUE(PlainRunName("Port_1-a"));
  EXPECT_FALSE(PlainRunName("PÓRT"));
  EXPECT_FALSE(PlainRunName("PORT 1"));
}

// More than 20 runs is refused with the positions that make the rows many.
TEST(FactorGenerator, MoreThanTwentyRunsAreRefusedWithThePositions) {
  // A permanent position, 7 free actions of use, one of wind and an indirect case:
  // 2 x 2^8 x 2 = 1024 sets of up to 8 leading actions.
  std::string rules = "code nbr8681\nstates ultimate\nfavourable yes\nframe A\ncase 1 G\n";
  // Without group= or action= each of these cases is an action on its own, with its own present
  // and absent choice, so each doubles the sets: 2^7 from this loop.
  for (int n = 2; n <= 8; ++n) rules += "case " + std::to_string(n) + " Q use\n";
  rules += "frame B\ncase 1 Q wind\ncase 2 G indirect\n";
  // Over the 8 variable actions the subsets give 8*128 rows with a leading action and one without,
  // 1025 in all. The 2 permanent and 2 indirect choices make that 4*1025 = 4100 before repeats are
  // left out, well over the limit.
  test::Generated g = test::Generate(rules, {8, 2});
  ASSERT_FALSE(g.ok);
  EXPECT_EQ(g.error.line, 0);
  // The full text is compared, so the order of the positions is checked as well: the permanent
  // actions first, then the others by load case. The limit of 1000 is 20 runs of 50.
  EXPECT_EQ(g.error.message,
            "more than 1000 combinations, more than the 20 runs of 50 vortan-factors writes; "
            "the rows are many from 1024 sets of the permanent actions (unfavourable, "
            "favourable) x 1.2 use (present, absent) x 1.3 use (present, absent) x 1.4 use "
            "(present, absent) x 1.5 use (present, absent) x 1.6 use (present, absent) x 1.7 "
            "use (present, absent) x 1.8 use (present, absent) x 2.1 wind (present, absent) x "
            "indirect 2.2 (G-indirect, G-indirect-fav). Name fewer states, give `accompanying "
            "all` or split the job in two rules files");
  // With accompanying all: one set per indirect choice, 8 leading actions, G alone, and the
  // uplift block: 2 x 8 + 1 + 2 x 8 + 1 = 34 rows, one run.
  g = test::Generate(WithAccompanyingAll(rules), {8, 2});
  ASSERT_TRUE(g.ok) << g.error.Text();
  EXPECT_EQ(g.combinations.size(), 34u);
}

// Covers faults that the rules text cannot show by itself: they need the load case counts of the
// frames or the factors of the code's table. A table value counts as missing only when the
// requested states would use it.
TEST(FactorGenerator, FaultsFoundOnlyWithTheFramesOrTheTableNameTheirLine) {
  struct Case {
    const char* rules;
    std::array<int, kMaxFrames> counts;
    int line;
    const char* message;
  };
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
      {"code en1990\nstates ultimate\nframe A\ncase 1 G\ncase 2 G indirect\n", {2, 0}, 5,
       "load case 1.2 is indirect, for which en1990's table gives no gamma G-indirect (EN 1990 "
       "Annex A1 gives no gamma for indirect actions of buildings): add the lines `set gamma "
       "G-indirect V` and `set gamma G-indirect-fav V`"},
      {"code nbr8681\nstates ultimate\ngrouping separate\nframe A\ncase 1 G steel\n"
       "set gamma G 1.3\n", {1, 0}, 6,
       "set gamma G: no load case takes it (under grouping separate every material has its "
       "own gamma"},
      {"code nbr8681\nstates ultimate\nframe A\ncase 1 G\nset gamma G-indirect 1.3\n", {1, 0},
       5, "set gamma G-indirect: no load case takes it (no indirect case)"},
      {"code nbr8681\nstates ultimate\nframe A\ncase 1 Q use\nset psi0 wind 0.5\n", {1, 0}, 5,
       "set psi0 wind: no load case takes it (no variable case of kind wind)"},
      {"code nbr8681\nstates ultimate\nframe A\ncase 1 Q temperature\nset gamma Q 1.5\n",
       {1, 0}, 5, "set gamma Q: no load case takes it (every variable case takes the gamma of "
       "its kind"},
  };
  // The checks are EXPECT and not ASSERT, so each entry and each of its three checks is run even
  // after a failure.
  for (const Case& c : cases) {
    test::Generated g = test::Generate(c.rules, c.counts);
    EXPECT_FALSE(g.ok) << c.rules;
    EXPECT_EQ(g.error.line, c.line) << c.rules << g.error.Text();
    EXPECT_NE(g.error.message.find(c.message), std::string::npos) << g.error.Text();
  }
}

}  // namespace
}  // namespace vortan::companion
