#include "companion/factor_rules.h"

#include <gtest/gtest.h>

namespace vortan::companion {
namespace {

TEST(FactorRules, ReadsEveryStatement) {
  const char* text =
      "\xEF\xBB\xBF# the shed, with a byte order mark\n"
      "code en1990   # EN 1990\n"
      "states 6.10ab quasi-permanent frequent rare\n"
      "favourable yes\n"
      "\n"
      "frame PORT1\n"
      "case 2 Q use\r\n"
      "case 1 G\n"
      "\tcase 3 Q wind group=W\n"
      "frame port2\n"
      "case 1 Q wind group=W\n"
      "set psi0 use 0.6\n"
      "set gamma Q-temperature 1.3\n"
      "set xi 0.9\n";
  FactorRules r;
  std::vector<RulesError> e;
  ASSERT_TRUE(ParseFactorRules(text, r, e)) << RulesErrorsText(e);
  EXPECT_EQ(r.code, DesignCode::En1990);
  EXPECT_EQ(r.codeLine, 2);
  EXPECT_EQ(r.states, (std::vector<LimitState>{LimitState::Ultimate610ab,
                                                LimitState::QuasiPermanent,
                                                LimitState::Frequent, LimitState::Rare}));
  EXPECT_TRUE(r.favourable);
  ASSERT_EQ(r.frames.size(), 2u);
  EXPECT_EQ(r.frames[1].name, "port2");
  ASSERT_EQ(r.frames[0].cases.size(), 3u);
  const CaseRule& wind = r.frames[0].cases[2];
  EXPECT_EQ(wind.number, 3);
  EXPECT_FALSE(wind.permanent);
  EXPECT_EQ(wind.kind, ActionKind::Wind);
  EXPECT_EQ(wind.group, "W");
  EXPECT_EQ(wind.line, 9);
  EXPECT_TRUE(r.frames[0].cases[1].permanent);
  ASSERT_EQ(r.settings.size(), 3u);
  EXPECT_EQ(r.settings[0].key, (FactorKey{FactorName::Psi0, ActionKind::Use}));
  EXPECT_EQ(r.settings[0].value.ToText(), "0.6");
  EXPECT_EQ(r.settings[1].key, (FactorKey{FactorName::GammaQKind, ActionKind::Temperature}));
  EXPECT_EQ(r.settings[2].key, FactorKey{FactorName::Xi});
}

TEST(FactorRules, FaultsNameTheirLine) {
  const std::string head = "code nbr8681\nstates ultimate\nframe A\n";  // lines 1 to 3
  struct Case {
    std::string text;
    int line;
    const char* message;
  };
  const Case cases[] = {
      {"code nbr6118\n", 1, "unknown code \"nbr6118\""},
      {"code\n", 1, "too few words"},
      {head + "code en1990\n", 4, "a second code line (the first is line 1)"},
      {"states ultimate serviceability\n", 1, "unknown state \"serviceability\""},
      {"states rare rare\n", 1, "state \"rare\" named twice"},
      {"code en1990\nstates 6.10ab ultimate\n", 2, "6.10ab takes the place of ultimate"},
      {"code nbr8681\nstates 6.10ab\nframe A\n", 2, "6.10ab is a state of en1990 only"},
      {"favourable maybe\n", 1, "write yes or no"},
      {"case 1 G\n", 1, "a case before any frame line"},
      {head + "case 9 G\n", 4, "more than 8 load cases in a frame"},
      {head + "case 0 G\n", 4, "a load case is a number from 1 to 8"},
      {head + "case x G\n", 4, "a load case is a number from 1 to 8"},
      {head + "case 1 G\n\ncase 1 Q use\n", 6, "case 1 of frame A named twice (first on line 4)"},
      {head + "case 1 P\n", 4, "the category is G (permanent) or Q (variable)"},
      {head + "case 1 Q\n", 4, "a variable action needs its kind"},
      {head + "case 1 Q earthquake\n", 4, "unknown kind \"earthquake\""},
      {head + "case 1 G group=W\n", 4, "a permanent action takes no kind or group"},
      {head + "case 1 Q wind W\n", 4, "write the group as group=NAME"},
      {head + "case 1 Q wind group=\n", 4, "write the group as group=NAME"},
      {head + "frame B\nframe C\n", 5, "a third frame"},
      {"frame PORT1.DAT\n", 1, "without extension"},
      {"frame sub\\PORT1\n", 1, "without extension, directory"},
      {head + "set psi0 use 2.5\n", 4, "a factor is a decimal number from 0 to 2"},
      {head + "set psi0 use -0.5\n", 4, "a factor is a decimal number from 0 to 2"},
      {head + "set psi0 use .5\n", 4, "a factor is a decimal number from 0 to 2"},
      {head + "set psi0 use\n", 4, "the value is missing"},
      {head + "set psi3 use 0.5\n", 4, "unknown factor \"psi3\""},
      {head + "set psi1 ice 0.5\n", 4, "psi1 \"ice\": unknown kind"},
      {head + "set gamma P 1.5\n", 4, "gamma \"P\""},
      {head + "set xi 0.8\nset xi 0.9\n", 5, "xi set twice (first on line 4)"},
      {head + "let psi0 use 0.5\n", 4, "unknown statement \"let\""},
      {"states ultimate\nframe A\n", 0, "no code line"},
      {"code en1990\nframe A\n", 0, "no states line"},
      {"code en1990\nstates rare\n", 0, "no frame line"},
  };
  for (const Case& c : cases) {
    FactorRules r;
    std::vector<RulesError> e;
    EXPECT_FALSE(ParseFactorRules(c.text, r, e)) << c.text;
    ASSERT_FALSE(e.empty()) << c.text;
    EXPECT_EQ(e[0].line, c.line) << c.text << e[0].Text();
    EXPECT_NE(e[0].message.find(c.message), std::string::npos) << e[0].Text();
  }
}

}  // namespace
}  // namespace vortan::companion
