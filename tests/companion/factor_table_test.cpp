/*
 * Checks the factor table from two sides: what is read from the shipped file, and what is said
 * about faulty text. The first test turns each factor back into text and compares strings, so no
 * rounding can hide a difference. The second gives the reader whole texts and looks in the error
 * for the part that matters. The two share no state and can run in either order.
 */
#include "companion/factor_table.h"

#include <gtest/gtest.h>

#include "factor_fixture.h"

namespace vortan::companion {
namespace {

// The shipped file holds the values of the design codes as the program documents them.
TEST(PartialFactorTable, TheShippedFileHoldsTheDocumentedValues) {
  const PartialFactorTable table = test::ShippedTable();
  struct Gammas {
    DesignCode code;
    const char *g, *gFav, *q, *qTemperature, *xi;
  };
  const Gammas gammas[] = {{DesignCode::Nbr8681, "1.4", "1", "1.4", "1.2", nullptr},
                           {DesignCode::En1990, "1.35", "1", "1.5", "1.5", "0.85"}};
  // An absent factor becomes "-", which keeps it apart from a factor of zero: roof is "-/-/-" in
  // the first code and "0/0/0" in the second.
  auto text = [](const std::optional<Decimal>& d) { return d ? d->ToText() : std::string("-"); };
  for (const Gammas& g : gammas) {
    const CodeFactors& f = table.For(g.code);
    EXPECT_EQ(text(f.gammaG), g.g);
    EXPECT_EQ(text(f.gammaGFav), g.gFav);
    EXPECT_EQ(text(f.gammaQ), g.q);
    EXPECT_EQ(text(f.gammaQTemperature), g.qTemperature);
    EXPECT_EQ(text(f.xi), g.xi ? g.xi : "-");
  }
  // psi0/psi1/psi2 per kind, in the order use, use-commercial, storage, roof, snow, wind,
  // temperature.
  const char* psi[kDesignCodes][kActionKinds] = {
      {"0.5/0.4/0.3", "0.7/0.6/0.4", "0.8/0.7/0.6", "-/-/-", "-/-/-", "0.6/0.3/0",
       "0.6/0.5/0.3"},
      {"0.7/0.5/0.3", "0.7/0.7/0.6", "1/0.9/0.8", "0/0/0", "0.5/0.2/0", "0.6/0.2/0",
       "0.6/0.5/0"}};
  // Rows and columns are reached by number, so the lines of psi must stand in the order of the
  // DesignCode and ActionKind values.
  for (int c = 0; c < kDesignCodes; ++c)
    for (int k = 0; k < kActionKinds; ++k) {
      const auto& p = table.codes[c].psi[k];
      EXPECT_EQ(text(p[0]) + "/" + text(p[1]) + "/" + text(p[2]), psi[c][k])
          << DesignCodeName(static_cast<DesignCode>(c)) << " "
          << ActionKindName(static_cast<ActionKind>(k));
    }
}

TEST(PartialFactorTable, FaultsNameTheirLine) {
  // The shipped text is kept whole so that one line added to it repeats an entry that is already
  // there.
  const std::string complete = [] {
    std::ifstream in(test::ShippedTablePath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }();
  struct Case {
    std::string text, error;
  };
  // The repeated entry is expected without a line number, which would change with the shipped
  // file's length. The last line is correct by itself; what fails there is the check that every
  // required entry is present.
  const Case cases[] = {
      {"is1990 gamma G 1.35 x\n", "line 1: unknown code \"is1990\""},
      {"\n# a comment\nen1990 gamma H 1.35 x\n", "line 3: gamma \"H\""},
      {"en1990 psi0 ice 0.5 x\n", "line 1: psi0 \"ice\": unknown kind"},
      {"en1990 gamma G 1.35\n", "line 1: the source of the value is missing"},
      {"en1990 gamma G\n", "line 1: the value is missing"},
      {"en1990 gamma G 2.5 x\n", "line 1: \"2.5\" is not a factor from 0 to 2"},
      {"en1990 gamma G .5 x\n", "line 1: \".5\" is not a factor from 0 to 2"},
      {complete + "en1990 xi - 0.9 again\n", "is given twice"},
      {"en1990 xi 0.85 x\n", "line 1: write xi's key as \"-\""},
      {"en1990 gamma G 1.35 x\n", "no line for nbr8681 gamma G"},
  };
  for (const Case& c : cases) {
    PartialFactorTable table;
    std::string error;
    EXPECT_FALSE(ReadPartialFactorTable(c.text, table, error)) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace vortan::companion
