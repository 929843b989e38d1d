// vortan-factors run in-process on frame data files in a scratch directory.
#include "companion/factors_command.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/command_outcome.h"
#include "support/scratch_dir.h"

namespace vortan::companion {
namespace {

using vortan::testing::ScratchDir;

using vortan::testing::Outcome;

Outcome Factors(const std::vector<std::string>& args) {
  return vortan::testing::RunInProcess(FactorsCommand(), args);
}

// An unmarked frame data file with the given load-case names.
std::string FrameData(const std::vector<std::string>& names, int declared = -1) {
  std::string text = "PROJ\r\nFRAME\r\n6\r\n1\r\n" +
                     std::to_string(declared < 0 ? static_cast<int>(names.size()) : declared) +
                     "\r\n4\r\n";
  for (const auto& n : names) text += n + "\r\n";
  return text;
}

TEST(FactorsCommand, GuessesFillWhatTheRulesLeaveOutAndAreShownFirst) {
  ScratchDir dir;
  dir.Write("Port1.dat", FrameData({"PESO PROPRIO", "SOBRECARGA", "VENTO 0 GRAUS",
                                    "VENTO 90 GRAUS"}));
  dir.Write("rules", "code nbr8681\nstates rare\nframe PORT1\ncase 2 Q storage\n");
  Outcome o = Factors({dir / "rules", "--dir", dir.path(), "--guess", "--legend", "-",
                       "--keys", dir / "keys"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err,
            "vortan-factors: guessed: frame PORT1 \"PESO PROPRIO\": case 1 G\n"
            "vortan-factors: guessed: frame PORT1 \"VENTO 0 GRAUS\": case 3 Q wind group=VENTO\n"
            "vortan-factors: guessed: frame PORT1 \"VENTO 90 GRAUS\": case 4 Q wind group=VENTO\n");
  // Sets {1.2, 1.3} and {1.2, 1.4}; rare: G + lead + psi1 x others (storage 0.7, wind 0.3).
  EXPECT_EQ(o.out,
            "1 ELS-RARA 1*1.1 + 1*1.2(storage) + 0.3*1.3(wind)\n"
            "2 ELS-RARA 1*1.1 + 0.7*1.2(storage) + 1*1.3(wind)\n"
            "3 ELS-RARA 1*1.1 + 1*1.2(storage) + 0.3*1.4(wind)\n"
            "4 ELS-RARA 1*1.1 + 0.7*1.2(storage) + 1*1.4(wind)\n");
  EXPECT_EQ(dir.Read("keys").substr(0, 19), "\r\n1\r\n4\r\nSPORT1\r\n1\r\n");
}

TEST(FactorsCommand, BadInputNamesTheLineAndWritesNothing) {
  const std::string head = "code nbr8681\nstates ultimate\nframe A\n";  // lines 1 to 3
  const std::string threeCases = head + "case 1 G\ncase 2 Q use\ncase 3 Q wind\n";
  struct Case {
    const char* what;
    std::string rules;
    std::string frameA;  // A.DAT
    std::string message;
  };
  const Case cases[] = {
      {"more than 50", "code nbr8681\nstates ultimate frequent\nfavourable yes\nframe A\n"
       "case 1 G\ncase 2 Q use group=X\ncase 3 Q use group=X\ncase 4 Q use group=X\n"
       "case 5 Q use group=Y\ncase 6 Q use group=Y\ncase 7 Q use\ncase 8 Q use\n",
       FrameData(std::vector<std::string>(8, "X")),
       // 3 x 2 sets of 4 leading actions: ultimate 24 + G + 7 uplift rows (one per action
       // leading alone) + G-fav = 33; frequent 24.
       "57 combinations, more than the 50 the program takes: ultimate 33, frequent 24; 6 sets "
       "of present actions (group X of 3 x group Y of 2), 4 leading actions in each, "
       "favourable yes adding the uplift rows to ultimate"},
      {"none", head, FrameData({}), "the rules yield no combination"},
      {"9 load cases in the file", head, FrameData(std::vector<std::string>(9, "X")),
       "line 3: frame A: its frame data file declares 9 load cases, more than 8 load cases"},
      {"case 9", head + "case 9 G\n", FrameData({"X"}), "line 4: case 9: more than 8 load cases"},
      {"no category", head + "case 1 G\n", FrameData({"X", "Y"}),
       "line 3: frame A: load case 2 has no category"},
      {"named twice", head + "case 1 G\ncase 1 G\n", FrameData({"X"}),
       "line 5: case 1 of frame A named twice (first on line 4)"},
      {"unknown code", "code aci318\n", FrameData({"X"}), "line 1: unknown code \"aci318\""},
      {"unknown state", "code en1990\nstates extreme\n", FrameData({"X"}),
       "line 2: unknown state \"extreme\""},
      {"unknown kind", head + "case 1 Q crowd\n", FrameData({"X"}),
       "line 4: unknown kind \"crowd\""},
      {"no table value", threeCases + "case 4 Q snow\n", FrameData({"A", "B", "C", "D"}),
       "line 7: load case 1.4 is of kind snow, for which nbr8681's table gives no psi0 snow"},
      {"set out of range", threeCases + "set psi1 wind 2.01\n", FrameData({"A", "B", "C"}),
       "line 7: set psi1 wind \"2.01\": a factor is a decimal number from 0 to 2"},
      {"no frame data file", "code nbr8681\nstates ultimate\n\nframe B\n", FrameData({"X"}),
       "line 4: frame B: no frame data file B.DAT in "},
      {"case count differs", threeCases, FrameData({"A", "B"}),
       "line 6: case 3 of frame A, but its frame data file declares 2 load cases"},
      {"a count that is not a number", head, "PROJ\r\nFRAME\r\n6\r\n1\r\nthree\r\n",
       "line 3: frame A: its frame data file "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    dir.Write("RULES.TXT", c.rules);
    dir.Write("A.DAT", c.frameA);
    Outcome o = Factors({dir / "RULES.TXT", "--dir", dir.path(), "--keys", dir / "keys.txt",
                         "--legend", dir / "legend.txt", "--table"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind("vortan-factors: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    const std::string file = ": " + (dir / "RULES.TXT") + "\n";
    EXPECT_EQ(o.err.substr(o.err.size() - std::min(o.err.size(), file.size())), file);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(dir.Listing(), "A.DAT\nRULES.TXT\n");
  }
}

TEST(FactorsCommand, WrongCommandLinesAreUsageErrors) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"a", "b", "--table"}, {"rules"},
        {"rules", "--keys", "same", "--legend", "same"}, {"rules", "--frames", "2"}}) {
    Outcome o = Factors(args);
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find("usage: vortan-factors RULES"), std::string::npos) << o.err;
  }
}

TEST(FactorsCommand, EveryMissingFactorIsNamedInOneRun) {
  ScratchDir dir;
  dir.Write("A.DAT", FrameData({"G", "NEVE", "COBERTURA", "NEVE 2"}));
  dir.Write("RULES.TXT",
            "code nbr8681\nstates ultimate quasi-permanent frequent\nframe A\n"
            "case 1 G\ncase 2 Q snow\ncase 3 Q roof\ncase 4 Q snow\nset psi1 roof 0\n");
  Outcome o = Factors({dir / "RULES.TXT", "--dir", dir.path(), "--table"});
  EXPECT_EQ(o.status, 1);
  const std::string file = ": " + (dir / "RULES.TXT") + "\n";
  const std::string snow = "line 5: load case 1.2 is of kind snow, for which nbr8681's table gives no ";
  const std::string roof = "line 6: load case 1.3 is of kind roof, for which nbr8681's table gives no ";
  EXPECT_EQ(o.err,
            "vortan-factors: " + snow + "psi0 snow: add a line `set psi0 snow V`" + file +
                "vortan-factors: " + snow + "psi2 snow: add a line `set psi2 snow V`" + file +
                "vortan-factors: " + snow + "psi1 snow: add a line `set psi1 snow V`" + file +
                "vortan-factors: " + roof + "psi0 roof: add a line `set psi0 roof V`" + file +
                "vortan-factors: " + roof + "psi2 roof: add a line `set psi2 roof V`" + file);
  EXPECT_EQ(o.out, "");
}

}  // namespace
}  // namespace vortan::companion
