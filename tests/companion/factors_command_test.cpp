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

// Runs the command without starting a process. The arguments begin after the program name, and the
// Outcome holds the exit status and the texts written to standard output and standard error.
Outcome Factors(const std::vector<std::string>& args) {
  return vortan::testing::RunInProcess(FactorsCommand(), args);
}

// An unmarked frame data file with the given load-case names.
std::string FrameData(const std::vector<std::string>& names, int declared = -1) {
  // The fifth line is the number of load cases, and their names start at the seventh. With
  // `declared` left negative the count is that of the names: {"X", "Y"} declares 2.
  std::string text = "PROJ\r\nFRAME\r\n6\r\n1\r\n" +
                     std::to_string(declared < 0 ? static_cast<int>(names.size()) : declared) +
                     "\r\n4\r\n";
  for (const auto& n : names) text += n + "\r\n";
  return text;
}

TEST(FactorsCommand, GuessesFillWhatTheRulesLeaveOutAndAreShownFirst) {
  ScratchDir dir;
  // The file is Port1.dat while the rules say PORT1, so the frame has to find its file in spite of
  // the different letter case.
  dir.Write("Port1.dat", FrameData({"PESO PROPRIO", "SOBRECARGA", "VENTO 0 GRAUS",
                                    "VENTO 90 GRAUS"}));
  // Only case 2 has a rule. Its name SOBRECARGA is not guessed, and the kind storage from the
  // rules has to reach the legend.
  dir.Write("rules",
            "code nbr8681\nstates rare\naccompanying all\nframe PORT1\ncase 2 Q storage\n");
  Outcome o = Factors({dir / "rules", "--dir", dir.path(), "--guess", "--legend", "-",
                       "--keys", dir / "keys"});
  ASSERT_EQ(o.status, 0) << o.err;
  // Both wind cases are put in the group VENTO, which keeps them out of the same combination: no
  // row below holds 1.3 and 1.4 together.
  EXPECT_EQ(o.err,
            "vortan-factors: guessed: frame PORT1 \"PESO PROPRIO\": case 1 G\n"
            "vortan-factors: guessed: frame PORT1 \"VENTO 0 GRAUS\": case 3 Q wind group=VENTO\n"
            "vortan-factors: guessed: frame PORT1 \"VENTO 90 GRAUS\": case 4 Q wind group=VENTO\n");
  // Sets {1.2, 1.3} and {1.2, 1.4}; rare: G + lead + psi1 x others (storage 0.7, wind 0.3).
  EXPECT_EQ(o.out,
            "# frames PORT1; combined file PORT1.CBN\n"
            "1 ELS-RARA 1*1.1 + 1*1.2(storage) + 0.3*1.3(wind)\n"
            "2 ELS-RARA 1*1.1 + 0.7*1.2(storage) + 1*1.3(wind)\n"
            "3 ELS-RARA 1*1.1 + 1*1.2(storage) + 0.3*1.4(wind)\n"
            "4 ELS-RARA 1*1.1 + 0.7*1.2(storage) + 1*1.4(wind)\n");
  // The third line of the keys is the number of combinations, 4 here, and the frame name comes in
  // capitals although the file is Port1.dat. The 19 characters include each CR and line feed.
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
  // In the first row, 7 variable actions give 7 x 64 = 448 rows with a leading action and one with
  // G alone. Favourable doubles these 449 to 898, still under 20 x 50 = 1000, so the second state
  // is needed to pass the limit. In the second row 193 rows would be accepted as four files; the
  // fault lies in sending the legend to standard output.
  const Case cases[] = {
      {"more than 20 runs", "code nbr8681\nstates ultimate frequent\nfavourable yes\nframe A\n"
       "case 1 G\ncase 2 Q use\ncase 3 Q use\ncase 4 Q use\ncase 5 Q use\ncase 6 Q use\n"
       "case 7 Q use\ncase 8 Q use\n",
       FrameData(std::vector<std::string>(8, "X")),
       // 2 x 2^7 sets: ultimate alone has 2 x (448 + 1) rows.
       "more than 1000 combinations, more than the 20 runs of 50 vortan-factors writes; the "
       "rows are many from 256 sets of the permanent actions"},
      {"several runs to standard output",
       "code nbr8681\nstates ultimate\nframe A\ncase 1 G\ncase 2 Q use\ncase 3 Q use\n"
       "case 4 Q use\ncase 5 Q use\ncase 6 Q use\ncase 7 Q use\n",
       FrameData(std::vector<std::string>(7, "X")),
       // 2^6 sets: 6 x 32 leading actions and G alone, 193 rows.
       "193 combinations need 4 runs, one file each: give a file name in place of - for "
       "--keys and --legend; the rows are many from 64 sets of 1.2 use (present, absent) x "
       "1.3 use (present, absent) x 1.4 use (present, absent) x 1.5 use (present, absent) x "
       "1.6 use (present, absent) x 1.7 use (present, absent). Name fewer states, give "
       "`accompanying all` or split the job in two rules files"},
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
    // The text of `what` also chooses the legend's destination, so changing it in the table
    // without changing it here would send that row to a file, and its fault would not arise.
    const bool toOut = std::string(c.what) == "several runs to standard output";
    // --table asks for output on standard output as well, so the empty o.out below shows that the
    // fault stops the command before it prints.
    Outcome o = Factors({dir / "RULES.TXT", "--dir", dir.path(), "--keys", dir / "keys.txt",
                         "--legend", toOut ? "-" : dir / "legend.txt", "--table"});
    EXPECT_EQ(o.status, 1);
    // Searching backwards from position 0 can match only at the start, which makes this a test of
    // the prefix.
    EXPECT_EQ(o.err.rfind("vortan-factors: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    const std::string file = ": " + (dir / "RULES.TXT") + "\n";
    // The message has to end with the path of the rules file. The min keeps the start position
    // from wrapping below zero when the error text is shorter than that ending; substr would then
    // throw.
    EXPECT_EQ(o.err.substr(o.err.size() - std::min(o.err.size(), file.size())), file);
    EXPECT_EQ(o.out, "");
    // The directory holds just the two input files, so neither keys.txt nor legend.txt was
    // created, not even empty.
    EXPECT_EQ(dir.Listing(), "A.DAT\nRULES.TXT\n");
  }
}

// Every fault of the rules is reported, each with its line, before the command stops.
TEST(FactorsCommand, EveryFaultOfTheRulesIsReportedTogether) {
  ScratchDir dir;
  dir.Write("A.DAT", FrameData({"X", "Y", "Z"}));
  dir.Write("rules",
            "code en1990\n"
            "states ultimate\n"
            "grouping separate\n"           // 3: not for en1990
            "accompanying some\n"           // 4
            "frame A\n"
            "case 1 G steel\n"              // 6: a material without grouping separate
            "case 2 Q use action=S\n"
            "case 3 Q wind action=S\n");    // 8: another kind in the action
  Outcome o = Factors({dir / "rules", "--dir", dir.path(), "--keys", dir / "keys"});
  EXPECT_EQ(o.status, 1);
  const std::string file = ": " + (dir / "rules") + "\n";
  EXPECT_EQ(o.err,
            "vortan-factors: line 3: grouping is NBR 8681's: en1990 takes its gammas from one "
            "table (this file says code en1990 on line 1)" + file +
            "vortan-factors: line 4: accompanying \"some\": write any (each accompanying "
            "action present or absent) or all (every one present)" + file +
            "vortan-factors: line 6: material \"steel\": a material takes its own gamma only "
            "under nbr8681's `grouping separate` (this file says code en1990)" + file +
            "vortan-factors: line 8: action S: case 3 of frame A is of another kind (wind) than "
            "case 2 of frame A (line 7) (use): the cases of one action are of one kind" + file);
  EXPECT_EQ(dir.Listing(), "A.DAT\nrules\n");

  // Those found with the frame data files are reported together too.
  dir.Write("rules", "code nbr8681\nstates ultimate\nframe A\ncase 1 G\ncase 4 G\n"
                     "set psi0 snow 0.5\n");
  o = Factors({dir / "rules", "--dir", dir.path(), "--keys", dir / "keys"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "vortan-factors: line 3: frame A: load case 2 has no category (add a `case 2 ...` "
            "line, or use --guess)" + file +
            "vortan-factors: line 3: frame A: load case 3 has no category (add a `case 3 ...` "
            "line, or use --guess)" + file +
            "vortan-factors: line 5: case 4 of frame A, but its frame data file declares 3 "
            "load cases" + file);
}

// Settlements and shrinkage, in their usual spellings, are guessed indirect permanent.
TEST(FactorsCommand, SettlementAndShrinkageAreGuessedIndirect) {
  ScratchDir dir;
  // RETRA\x80\x8EO: RETRACAO with its cedilla and a tilde-less A in code page 437.
  dir.Write("A.DAT", FrameData({"PESO PROPRIO", "RECALQUE APOIO 2", "Retracao", "RECALQ. P3",
                                "RETRA\x80\x8EO"}));
  dir.Write("rules", "code nbr8681\nstates quasi-permanent\nframe A\n");
  // No --keys is given: a legend alone is enough output for the command to run.
  Outcome o = Factors({dir / "rules", "--dir", dir.path(), "--guess", "--legend", "-"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_NE(o.err.find("\"RECALQUE APOIO 2\": case 2 G indirect\n"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("\"Retracao\": case 3 G indirect\n"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find("\"RECALQ. P3\": case 4 G indirect\n"), std::string::npos) << o.err;
  // Only the end of the line is matched, which leaves open how the two bytes above ASCII in the
  // name are printed.
  EXPECT_NE(o.err.find("\": case 5 G indirect\n"), std::string::npos) << o.err;
  // Each indirect case at 1 (its factor 1.2) or absent (0): 16 rows, the first all present.
  EXPECT_NE(o.out.find("\n1 ELS-QP 1*1.1 + 1*1.2(indirect) + 1*1.3(indirect) + 1*1.4(indirect) + "
                       "1*1.5(indirect)\n"),
            std::string::npos)
      << o.out;
  // Four indirect cases, each present or absent, give 2^4 = 16 rows, and the last has none of
  // them.
  EXPECT_NE(o.out.find("\n16 ELS-QP 1*1.1\n"), std::string::npos) << o.out;
}

// More than 50 combinations are written as runs: run k's keys and legend beside run 1's with
// "-k" before the extension, and standard error gives the command of each run.
TEST(FactorsCommand, ManyCombinationsAreWrittenAsRuns) {
  ScratchDir dir;
  dir.Write("PORTICO.DAT", FrameData(std::vector<std::string>(7, "X")));
  // 2^6 sets of the 6 use actions: 6 x 32 leading actions, and G alone: 193 rows, 4 runs.
  dir.Write("rules", "code nbr8681\nstates ultimate\nframe PORTICO\ncase 1 G\ncase 2 Q use\n"
                     "case 3 Q use\ncase 4 Q use\ncase 5 Q use\ncase 6 Q use\ncase 7 Q use\n");
  Outcome o = Factors({dir / "rules", "--dir", dir.path(), "--keys", dir / "keys.txt", "--legend",
                       dir / "legend"});
  ASSERT_EQ(o.status, 0) << o.err;
  // 193 is three full runs of 50 and one of 43. The run name is the frame's cut to six letters, so
  // that PORTIC-1 has eight characters with its number.
  EXPECT_EQ(o.err,
            "vortan-factors: 193 combinations in 4 runs (50, 50, 50, 43), more than the 50 one "
            "run of vortan-comb takes; run each from the directory of CONFIG.KT:\n"
            "  vortan-comb --name PORTIC-1 < " + (dir / "keys.txt") + "\n"
            "  vortan-comb --name PORTIC-2 < " + (dir / "keys-2.txt") + "\n"
            "  vortan-comb --name PORTIC-3 < " + (dir / "keys-3.txt") + "\n"
            "  vortan-comb --name PORTIC-4 < " + (dir / "keys-4.txt") + "\n");
  // Run 1 keeps the names given on the command line. A name without extension, such as legend,
  // takes the number at its end. The hyphen sorts before the full stop, so keys-2.txt is listed
  // ahead of keys.txt.
  EXPECT_EQ(dir.Listing(), "PORTICO.DAT\nkeys-2.txt\nkeys-3.txt\nkeys-4.txt\nkeys.txt\nlegend\n"
                           "legend-2\nlegend-3\nlegend-4\nrules\n");
  // The count is that of this run, 43, and not the total of 193. The frame keeps its full name
  // PORTICO here, as only the run name is cut.
  EXPECT_EQ(dir.Read("keys-4.txt").substr(0, 19), "\r\n1\r\n43\r\nSPORTICO\r\n");
  const std::string legend = dir.Read("legend-2");
  EXPECT_EQ(legend.substr(0, legend.find('\n') + 1),
            "# frames PORTICO; combined file PORTIC-2.CBN; run 2 of 4\n");
  // The last row of all is G alone, number 43 of run 4.
  const std::string last = dir.Read("legend-4");
  // The search starts before the closing line feed and so finds the one ahead of the last row.
  // Numbers start again in each run: row 193 of the job is 193 - 150 = 43 here.
  EXPECT_EQ(last.substr(last.rfind('\n', last.size() - 2) + 1), "43 ELU 1.4*1.1\n");

  // A name outside letters, digits, - and _ cannot name several runs.
  dir.Write("P+1.DAT", FrameData(std::vector<std::string>(7, "X")));
  // The rules are those of PORTICO with another frame name, so the 193 rows and 4 runs are the
  // same and the name alone makes the difference.
  dir.Write("rules2", "code nbr8681\nstates ultimate\nframe P+1\ncase 1 G\ncase 2 Q use\n"
                      "case 3 Q use\ncase 4 Q use\ncase 5 Q use\ncase 6 Q use\ncase 7 Q use\n");
  o = Factors({dir / "rules2", "--dir", dir.path(), "--keys", dir / "k"});
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("line 3: frame P+1: 193 combinations need 4 runs, each named from frame "
                       "1's name, which must then be of letters, digits, - and _ only"),
            std::string::npos)
      << o.err;
  // The line feeds on both sides keep k from matching inside keys.txt, which the first run left in
  // the same directory.
  EXPECT_EQ(dir.Listing().find("\nk\n"), std::string::npos);
}

TEST(FactorsCommand, WrongCommandLinesAreUsageErrors) {
  // The first list is written with its full type so that the braced list has an element type; the
  // others convert to it. They are no arguments, two rules files, no output asked for, one file
  // for both keys and legend, and `--frames 2`.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"a", "b", "--table"}, {"rules"},
        {"rules", "--keys", "same", "--legend", "same"}, {"rules", "--frames", "2"}}) {
    Outcome o = Factors(args);
    // Status 2 marks a wrong command line, apart from the 1 that faulty input files give.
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
  // Five faults and not nine: case 4 needs the same snow factors as case 2 and adds none, and psi1
  // roof is set. Within a kind they follow the states line: psi0 for ultimate, psi2 for
  // quasi-permanent, psi1 for frequent.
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
