/*
 * Checks the shipped table of partial factors and the reader that turns such a text into a
 * PartialFactorTable. The values are looked up by design code, grouping and FactorKey and compared
 * as text with tables written out here. A second test reads the same file as plain lines and
 * checks the source named after each value, and the last one gives ReadPartialFactorTable faulty
 * texts. A change of a shipped value therefore has to be made both in the file and in the expected
 * tables below.
 */
#include "companion/factor_table.h"

#include <gtest/gtest.h>

#include "factor_fixture.h"

namespace vortan::companion {
namespace {

// Gives "-" for a factor the table does not have, which keeps it apart from a factor of zero: roof
// is "-/-/-" for nbr8681 but "0/0/0" for en1990.
std::string Text(const std::optional<Decimal>& d) { return d ? d->ToText() : std::string("-"); }

// The shipped file holds the values of the design codes as the program documents them.
TEST(PartialFactorTable, TheShippedFileHoldsTheDocumentedValues) {
  const PartialFactorTable table = test::ShippedTable();
  struct Gammas {
    DesignCode code;
    Grouping grouping;
    const char *g, *gFav, *q, *qTemperature, *qWind, *indirect, *indirectFav, *xi;
  };
  // The strings follow the order of the struct's fields. Under Separate the general gamma is "-"
  // because the gammas go by material there, and it is the one row with a wind gamma of its own,
  // 1.4. EN 1990 has no groupings, so a single row stands for it.
  const Gammas gammas[] = {
      {DesignCode::Nbr8681, Grouping::BuildingType2, "1.4", "1", "1.4", "1.2", "-", "1.2", "0", "-"},
      {DesignCode::Nbr8681, Grouping::BuildingType1, "1.35", "1", "1.5", "1.2", "-", "1.2", "0", "-"},
      {DesignCode::Nbr8681, Grouping::LargeBridge, "1.3", "1", "1.5", "1.2", "-", "1.2", "0", "-"},
      {DesignCode::Nbr8681, Grouping::Separate, "-", "1", "1.5", "1.2", "1.4", "1.2", "0", "-"},
      {DesignCode::En1990, Grouping::BuildingType2, "1.35", "1", "1.5", "1.5", "-", "-", "-", "0.85"}};
  for (const Gammas& g : gammas) {
    const CodeFactors& f = table.For(g.code, g.grouping);
    SCOPED_TRACE(std::string(DesignCodeName(g.code)) + " " + std::string(GroupingName(g.grouping)));
    EXPECT_EQ(Text(f.Value({FactorName::GammaG})), g.g);
    EXPECT_EQ(Text(f.Value({FactorName::GammaGFav})), g.gFav);
    EXPECT_EQ(Text(f.Value({FactorName::GammaQ})), g.q);
    EXPECT_EQ(Text(f.Value({FactorName::GammaQKind, ActionKind::Temperature})), g.qTemperature);
    EXPECT_EQ(Text(f.Value({FactorName::GammaQKind, ActionKind::Wind})), g.qWind);
    EXPECT_EQ(Text(f.Value({FactorName::GammaGIndirect})), g.indirect);
    EXPECT_EQ(Text(f.Value({FactorName::GammaGIndirectFav})), g.indirectFav);
    EXPECT_EQ(Text(f.Value({FactorName::Xi})), g.xi);
  }
  // Tabela 1: the materials, in the order general steel precast in-situ industrialised
  // industrialised-in-situ; only under grouping separate.
  const char* materials[kMaterials] = {"1.5", "1.25", "1.3", "1.35", "1.35", "1.4"};
  // The loop index is cast to Material, so the list above has to keep the order of the
  // enumerators; index 1 is steel, 1.25.
  for (int m = 0; m < kMaterials; ++m) {
    const FactorKey key{FactorName::GammaGMaterial, ActionKind::Use, static_cast<Material>(m)};
    EXPECT_EQ(Text(table.For(DesignCode::Nbr8681, Grouping::Separate).Value(key)), materials[m]);
    EXPECT_EQ(Text(table.For(DesignCode::Nbr8681, Grouping::BuildingType2).Value(key)), "-");
  }
  // psi0/psi1/psi2 per kind, in the order use, use-commercial, storage, roof, snow, wind,
  // temperature; nbr8681's the same in every grouping.
  const char* psi[kDesignCodes][kActionKinds] = {
      {"0.5/0.4/0.3", "0.7/0.6/0.4", "0.8/0.7/0.6", "-/-/-", "-/-/-", "0.6/0.3/0",
       "0.6/0.5/0.3"},
      {"0.7/0.5/0.3", "0.7/0.7/0.6", "1/0.9/0.8", "0/0/0", "0.5/0.2/0", "0.6/0.2/0",
       "0.6/0.5/0"}};
  // Index 0 is nbr8681 and runs through its groupings against one row of expected values. en1990
  // is looked up with the first grouping only.
  for (int c = 0; c < kDesignCodes; ++c)
    for (int grouping = 0; grouping < (c == 0 ? kGroupings : 1); ++grouping)
      for (int k = 0; k < kActionKinds; ++k) {
        const CodeFactors& f =
            table.For(static_cast<DesignCode>(c), static_cast<Grouping>(grouping));
        auto p = [&](FactorName n) { return Text(f.Value({n, static_cast<ActionKind>(k)})); };
        EXPECT_EQ(p(FactorName::Psi0) + "/" + p(FactorName::Psi1) + "/" + p(FactorName::Psi2),
                  psi[c][k])
            << DesignCodeName(static_cast<DesignCode>(c)) << " " << grouping << " "
            << ActionKindName(static_cast<ActionKind>(k));
      }
}

// Each value of the shipped file names the table of the code it comes from.
TEST(PartialFactorTable, EveryValueOfTheShippedFileNamesItsTable) {
  std::ifstream in(test::ShippedTablePath(), std::ios::binary);
  std::string line;
  int values = 0;
  while (std::getline(in, line)) {
    auto words = SplitWords(line);
    if (words.empty()) continue;
    const std::size_t valueAt = 3;  // table, factor, key (xi's "-"), value
    // The source starts at the fifth word, so a line needs at least five. This also keeps
    // words[valueAt] within the list.
    ASSERT_GT(words.size(), valueAt + 1) << line;
    // A "-" as value says that the code gives none, so there is no table to name.
    if (words[valueAt] == "-") continue;
    ++values;
    // Comparing seven characters takes in both a plain nbr8681 and one with a grouping behind it,
    // such as nbr8681/separate.
    const bool nbr = words[0].substr(0, 7) == "nbr8681";
    EXPECT_NE(line.find(nbr ? "ABNT NBR 8681:2003, Tabela" : "EN 1990:2002+A1:2005, Table A1."),
              std::string::npos)
        << line;
  }
  // Without this count the test would pass on a file that could not be opened, since the loop
  // would then run no check.
  EXPECT_GT(values, 40);
}

TEST(PartialFactorTable, FaultsNameTheirLine) {
  // The whole shipped text, so that a row can add one repeated line to a table that is otherwise
  // complete.
  const std::string complete = [] {
    std::ifstream in(test::ShippedTablePath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }();
  struct Case {
    std::string text, error;
  };
  // The rows built on `complete` expect no line number, as it would change with the length of the
  // shipped file. The last row is a well-formed line whose text fails only because the table is
  // incomplete, and the first factor missed is the one named.
  const Case cases[] = {
      {"is1990 gamma G 1.35 x\n", "line 1: unknown code \"is1990\""},
      {"\n# a comment\nen1990 gamma H 1.35 x\n", "line 3: gamma \"H\""},
      {"en1990 gamma G-wood 1.35 x\n", "line 1: gamma \"G-wood\""},
      {"en1990 psi0 ice 0.5 x\n", "line 1: psi0 \"ice\": unknown kind"},
      {"en1990 gamma G 1.35\n", "line 1: the source of the value is missing"},
      {"en1990 gamma G\n", "line 1: the value is missing"},
      {"en1990 gamma G 2.5 x\n", "line 1: \"2.5\" is not a factor from 0 to 2"},
      {"en1990 gamma G .5 x\n", "line 1: \".5\" is not a factor from 0 to 2"},
      {"nbr8681/bridge gamma G 1.3 x\n", "line 1: unknown grouping \"bridge\""},
      {"en1990/separate gamma G 1.3 x\n", "line 1: en1990 has no groupings"},
      {complete + "en1990 xi - 0.9 again\n", "en1990 xi is given twice"},
      // A line for every grouping clashes with one grouping's own.
      {complete + "nbr8681 gamma G-steel 1.2 again\n", "nbr8681/separate gamma G-steel is given twice"},
      {"en1990 xi 0.85 x\n", "line 1: write xi's key as \"-\""},
      {"en1990 gamma G 1.35 x\n", "no line for nbr8681/building-type-2 gamma G"},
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
