/*
 * Feeds rules texts to ParseFactorRules and checks the FactorRules it fills and the RulesError
 * list it reports. Valid texts go through Parsed, after which the tests look at fields, case order
 * and recorded line numbers. Faulty texts go to the parser directly: one test fixes the whole
 * report of a file with several faults, and a table then checks the first error of many short
 * texts. Lines count from 1 over the raw text, comments and blank lines included, so inserting a
 * line in a sample moves the expected numbers below it.
 */
#include "companion/factor_rules.h"

#include <gtest/gtest.h>

namespace vortan::companion {
namespace {

// The rules of a text that has no fault.
FactorRules Parsed(const char* text) {
  FactorRules r;
  std::vector<RulesError> e;
  // EXPECT_TRUE and not ASSERT_TRUE, because the fatal form returns without a value and this
  // function has to return the rules. After a fault the caller therefore goes on with whatever was
  // read, and the joined error text shows why.
  EXPECT_TRUE(ParseFactorRules(text, r, e)) << RulesErrorsText(e);
  return r;
}

TEST(FactorRules, ReadsEveryStatement) {
  // Mixes the layouts the reader has to accept: a byte order mark before a comment, a comment
  // after a statement, a blank line, a CR before the line feed, a leading tab, and cases out of
  // number order.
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
  FactorRules r = Parsed(text);
  EXPECT_EQ(r.code, DesignCode::En1990);
  EXPECT_EQ(r.codeLine, 2);
  EXPECT_EQ(r.states, (std::vector<LimitState>{LimitState::Ultimate610ab,
                                                LimitState::QuasiPermanent,
                                                LimitState::Frequent, LimitState::Rare}));
  EXPECT_TRUE(r.favourable);
  ASSERT_EQ(r.frames.size(), 2u);
  EXPECT_EQ(r.frames[1].name, "port2");
  // Cases stay in file order and are not sorted by number: index 0 is case 2, index 1 is case 1
  // and index 2 is case 3.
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
  // The word Q-temperature is split into the factor name GammaQKind and the kind Temperature,
  // while xi below has a key of its name alone.
  EXPECT_EQ(r.settings[1].key, (FactorKey{FactorName::GammaQKind, ActionKind::Temperature}));
  EXPECT_EQ(r.settings[2].key, FactorKey{FactorName::Xi});
}

TEST(FactorRules, ReadsTheStatementsOfActionsMaterialsAndIndirectCases) {
  const char* text =
      "code nbr8681\n"
      "states ultimate\n"
      "accompanying all\n"
      "grouping separate\n"
      "frame A\n"
      "case 1 G steel action=D\n"
      "case 2 G action=D\n"
      "case 3 G indirect\n"
      "case 4 Q use action=SC group=U\n"
      "case 5 Q use group=U action=SC\n"
      "set gamma G-steel 1.2\n"
      "set gamma Q-wind 1.3\n"
      "set gamma G-indirect-fav 0.5\n";
  // The material word on case 1 and the G-steel gamma need both nbr8681 and `grouping separate`;
  // under another grouping this text would be refused.
  FactorRules r = Parsed(text);
  EXPECT_TRUE(r.accompanyingAll);
  EXPECT_EQ(r.grouping, Grouping::Separate);
  const auto& c = r.frames[0].cases;
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[0].material, Material::Steel);
  EXPECT_EQ(c[0].action, "D");
  EXPECT_EQ(c[1].material, Material::General);
  // An indirect case is a permanent one with a further mark, so both flags have to be set.
  EXPECT_TRUE(c[2].indirect && c[2].permanent);
  EXPECT_FALSE(c[1].indirect);
  // Cases 4 and 5 give action= and group= in opposite orders and have to read the same.
  EXPECT_EQ(c[3].action, "SC");
  EXPECT_EQ(c[4].group, "U");
  EXPECT_EQ(c[4].action, "SC");
  // A material gamma has no action kind. Use stands in that place of the key, and a lookup has to
  // build the key the same way to match.
  EXPECT_EQ(r.settings[0].key,
            (FactorKey{FactorName::GammaGMaterial, ActionKind::Use, Material::Steel}));
  EXPECT_EQ(r.settings[1].key, (FactorKey{FactorName::GammaQKind, ActionKind::Wind}));
  EXPECT_EQ(r.settings[2].key, FactorKey{FactorName::GammaGIndirectFav});
  // Without the new statements: any, building-type-2.
  r = Parsed("code nbr8681\nstates rare\nframe A\n");
  EXPECT_FALSE(r.accompanyingAll);
  EXPECT_EQ(r.grouping, Grouping::BuildingType2);
}

// Every fault of a file is reported, in line order, the file's own ones last.
TEST(FactorRules, EveryFaultIsReported) {
  FactorRules r;
  std::vector<RulesError> e;
  EXPECT_FALSE(ParseFactorRules("states rare rare\nfavourable maybe\nframe A\ncase 1 X\n"
                                "case 2 Q use\ncase 3 G steel\n", r, e));
  // The steel fault names building-type-2 although no grouping line was given, since that is the
  // default. The missing code line belongs to no line, so its text has no "line N:" in front, and
  // no line break follows the last error.
  EXPECT_EQ(RulesErrorsText(e),
            "line 1: state \"rare\" named twice\n"
            "line 2: favourable \"maybe\": write yes or no\n"
            "line 4: case 1 \"X\": the category is G (permanent) or Q (variable)\n"
            "line 6: material \"steel\": a material takes its own gamma only under nbr8681's "
            "`grouping separate` (this file's grouping is building-type-2)\n"
            "no code line: say `code nbr8681` or `code en1990`");
  // The case after a faulty one is still read: case 2 of frame A is there.
  ASSERT_EQ(r.frames.size(), 1u);
  // Two cases out of three case lines: besides case 2, one of the two faulty lines leaves a case
  // as well.
  EXPECT_EQ(r.frames[0].cases.size(), 2u);
}

TEST(FactorRules, FaultsNameTheirLine) {
  const std::string head = "code nbr8681\nstates ultimate\nframe A\n";  // lines 1 to 3
  // `line` is 0 for a fault of the file as a whole, such as a missing frame line. `message` is
  // only a part of the expected text, so the rest of the wording may change without touching the
  // table.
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
      {head + "accompanying some\n", 4, "accompanying \"some\": write any"},
      {head + "accompanying all\naccompanying any\n", 5, "a second accompanying line"},
      {head + "grouping bridges\n", 4, "unknown grouping \"bridges\""},
      {"code en1990\nstates ultimate\ngrouping separate\nframe A\n", 3,
       "grouping is NBR 8681's: en1990 takes its gammas from one table"},
      {head + "case 1 G steel\n", 4,
       "material \"steel\": a material takes its own gamma only under nbr8681's `grouping "
       "separate` (this file's grouping is building-type-2)"},
      {"code nbr8681\nstates ultimate\ngrouping large-bridge\nframe A\ncase 1 G precast\n", 5,
       "this file's grouping is large-bridge"},
      {head + "case 1 G timber\n", 4, "after G the material (steel precast"},
      {head + "case 1 G indirect steel\n", 4, "\"steel\": write `case 1 G [MATERIAL|indirect]"},
      {head + "case 1 G indirect action=R\n", 4, "an indirect action is an action of its own"},
      {head + "case 1 Q use steel\n", 4, "\"steel\": a material or indirect belongs to a permanent"},
      {head + "case 1 Q use indirect\n", 4, "a material or indirect belongs to a permanent"},
      {head + "case 1 Q use action=\n", 4, "write the action as action=NAME"},
      {head + "case 1 Q use action=A action=B\n", 4, "action= given twice"},
      {head + "case 1 Q use action=S\ncase 2 Q wind action=S\n", 5,
       "action S: case 2 of frame A is of another kind (wind) than case 1 of frame A (line 4) "
       "(use): the cases of one action are of one kind"},
      {head + "case 1 Q use action=S group=W\nframe B\ncase 1 Q use action=S\n", 6,
       "action S: case 1 of frame B is in another group (none) than case 1 of frame A (line 4) "
       "(W): the cases of one action are in one group"},
      {head + "case 1 G action=S\ncase 2 Q use action=S\n", 5,
       "action S: case 2 of frame A is variable, case 1 of frame A (line 4) permanent: one "
       "action is permanent or variable"},
      {head + "set gamma G-wood 1.3\n", 4, "gamma \"G-wood\""},
      {head + "set gamma G-indirect 2.5\n", 4, "set gamma G-indirect \"2.5\": a factor"},
  };
  for (const Case& c : cases) {
    // Fresh rules and errors for each text, so that nothing read from one row can hide or cause a
    // fault in the next.
    FactorRules r;
    std::vector<RulesError> e;
    EXPECT_FALSE(ParseFactorRules(c.text, r, e)) << c.text;
    // Stops the test before e[0] is read from an empty list.
    ASSERT_FALSE(e.empty()) << c.text;
    EXPECT_EQ(e[0].line, c.line) << c.text << e[0].Text();
    EXPECT_NE(e[0].message.find(c.message), std::string::npos) << e[0].Text();
  }
}

}  // namespace
}  // namespace vortan::companion
