// vortan-factors as a user runs it: its keys drive vortan-comb through the whole dialog, and
// the combined forces are the sums worked out by hand from the factors.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "e2e/batch_run.h"
#include "e2e/case_runner.h"
#include "support/tool_run.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

// Rules files of the shed and two others, with the keys and legends vortan-factors wrote for
// them before accompanying actions could be absent, and the heads of their frame data files.
const std::string kToday = SourceDir() + "/tests/e2e/factors_today";
const char* const kTodayRules[] = {"shed", "groups", "en1990"};

std::string Read(const std::string& path) { return ReadFileBytes(path).value_or(""); }

// The rules with `accompanying all` after their code line.
std::string WithAccompanyingAll(const std::string& rules) {
  const std::size_t code = rules.find("\ncode ") + 1;
  const std::size_t end = rules.find('\n', code) + 1;
  return rules.substr(0, end) + "accompanying all\n" + rules.substr(end);
}

// A directory with a CONFIG.KT whose work directory is work/, and frame data files of one bar
// for frames of the given load-case names.
std::string ProjectDir(const TempDir& tmp, const std::vector<std::pair<std::string, int>>& frames) {
  const std::string dir = tmp.path() + "/project";
  fs::create_directories(dir + "/work");
  WriteFileBytes(dir + "/CONFIG.KT", ".\r\nwork\r\n");
  for (const auto& [name, cases] : frames) {
    std::string dat = "PROJ\r\n" + name + "\r\n6\r\n1\r\n" + std::to_string(cases) + "\r\n4\r\n";
    for (int n = 1; n <= cases; ++n) dat += "CASO " + std::to_string(n) + "\r\n";
    WriteFileBytes(dir + "/work/" + name + ".DAT", dat);
  }
  return dir;
}

// Writes NAME.F3F of one bar: Fx1 and Fy1 of each load case, the other forces 0.
void OneBarResults(const std::string& work, const std::string& name,
                   const std::vector<std::pair<int, int>>& fxFy) {
  std::string csv;
  for (std::size_t n = 0; n < fxFy.size(); ++n)
    csv += "1," + std::to_string(n + 1) + "," + std::to_string(fxFy[n].first) + "," +
           std::to_string(fxFy[n].second) + ",0,0,0,0\n";
  ASSERT_EQ(RunTool(VORTAN_RECORDS_PATH, {"make", name + ".F3F"}, work, csv).exitCode, 0);
}

// For a rules file without the new statements, accompanying all writes the keys of the
// earlier versions byte for byte, and their legend after its new first line.
TEST(Factors, AccompanyingAllWritesTodaysKeysAndLegend) {
  TempDir tmp("factors-today");
  for (const char* dat : {"PORT1.DAT", "PORT2.DAT", "A.DAT", "B.DAT"})
    fs::copy(kToday + "/" + dat, tmp.path() + "/" + dat);
  const std::string heads[] = {"# frames PORT1 PORT2; combined file PORT1.CBN\n",
                               "# frames A B; combined file A.CBN\n",
                               "# frames A; combined file A.CBN\n"};
  for (std::size_t i = 0; i < std::size(kTodayRules); ++i) {
    const std::string name = kTodayRules[i];
    SCOPED_TRACE(name);
    const std::string rules = Read(kToday + "/" + name + ".rules");
    ASSERT_FALSE(rules.empty());
    WriteFileBytes(tmp.path() + "/" + name + ".rules", WithAccompanyingAll(rules));
    BatchResult made = RunTool(VORTAN_FACTORS_PATH,
                               {name + ".rules", "--keys", name + ".keys", "--legend", name + ".legend"},
                               tmp.path());
    ASSERT_EQ(made.exitCode, 0) << made.stderrBytes;
    EXPECT_EQ(made.stderrBytes, "");
    EXPECT_EQ(Read(tmp.path() + "/" + name + ".keys"), Read(kToday + "/" + name + ".keys"));
    EXPECT_EQ(Read(tmp.path() + "/" + name + ".legend"),
              heads[i] + Read(kToday + "/" + name + ".legend"));
    // The default, any, writes other rows for the same rules.
    WriteFileBytes(tmp.path() + "/" + name + ".rules", rules);
    made = RunTool(VORTAN_FACTORS_PATH, {name + ".rules", "--keys", name + ".keys"}, tmp.path());
    ASSERT_EQ(made.exitCode, 0) << made.stderrBytes;
    EXPECT_NE(Read(tmp.path() + "/" + name + ".keys"), Read(kToday + "/" + name + ".keys"));
  }
}

TEST(Factors, GeneratedKeysRunAndGiveTheHandCalculatedSums) {
  TempDir tmp("factors-sums");
  // The shed's frames with one bar of round forces: Fx1 10, 20, 30 for PORT1's load cases
  // and 40, 50 for PORT2's, Fy1 1 for every one.
  const std::string dir = ProjectDir(tmp, {{"PORT1", 3}, {"PORT2", 2}});
  OneBarResults(dir + "/work", "PORT1", {{10, 1}, {20, 1}, {30, 1}});
  OneBarResults(dir + "/work", "PORT2", {{40, 1}, {50, 1}});
  WriteFileBytes(dir + "/rules", WithAccompanyingAll(Read(kToday + "/shed.rules")));
  BatchResult made = RunTool(VORTAN_FACTORS_PATH,
                             {"rules", "--dir", "work", "--keys", "keys", "--legend", "legend"}, dir);
  ASSERT_EQ(made.exitCode, 0) << made.Describe() << made.stderrBytes;
  BatchResult run = RunTool(VORTAN_COMB_PATH, {}, dir, Read(dir + "/keys"));
  ASSERT_EQ(run.exitCode, 0) << run.Describe() << "\n" << run.stdoutBytes;
  EXPECT_NE(run.stdoutBytes.find("FINAL DO PROCESSAMENTO"), std::string::npos);
  BatchResult dump =
      RunTool(VORTAN_RECORDS_PATH, {"dump", "work/PORT1.CBN", "--combinations", "11"}, dir);
  ASSERT_EQ(dump.exitCode, 0) << dump.stderrBytes;

  // Factors of load cases 1.1 G, 1.2 use, 1.3 wind, 2.1 temperature, 2.2 G (nbr8681);
  // Fx1 = 10 f1 + 20 f2 + 30 f3 + 40 f4 + 50 f5, Fy1 = f1 + ... + f5.
  EXPECT_EQ(dump.stdoutBytes,
            "bar,combination,Fx1,Fy1,Mz1,Fx2,Fy2,Mz2\n"
            // 1.4 1.4 0.84 0.72 1.4: 14 + 28 + 25.2 + 28.8 + 70; 5.76
            "1,1,166.0000,5.7600,0.0000,0.0000,0.0000,0.0000\n"
            // 1.4 0.7 1.4 0.72 1.4: 14 + 14 + 42 + 28.8 + 70; 5.62
            "1,2,168.8000,5.6200,0.0000,0.0000,0.0000,0.0000\n"
            // 1.4 0.7 0.84 1.2 1.4: 14 + 14 + 25.2 + 48 + 70; 5.54
            "1,3,171.2000,5.5400,0.0000,0.0000,0.0000,0.0000\n"
            // 1.4 0 0 0 1.4: 14 + 70; 2.8
            "1,4,84.0000,2.8000,0.0000,0.0000,0.0000,0.0000\n"
            // 1 1.4 0 0 1: 10 + 28 + 50; 3.4
            "1,5,88.0000,3.4000,0.0000,0.0000,0.0000,0.0000\n"
            // 1 0 1.4 0 1: 10 + 42 + 50; 3.4
            "1,6,102.0000,3.4000,0.0000,0.0000,0.0000,0.0000\n"
            // 1 0 0 1.2 1: 10 + 48 + 50; 3.2
            "1,7,108.0000,3.2000,0.0000,0.0000,0.0000,0.0000\n"
            // 1 0 0 0 1: 10 + 50; 2
            "1,8,60.0000,2.0000,0.0000,0.0000,0.0000,0.0000\n"
            // 1 0.4 0 0.3 1: 10 + 8 + 12 + 50; 2.7
            "1,9,80.0000,2.7000,0.0000,0.0000,0.0000,0.0000\n"
            // 1 0.3 0.3 0.3 1: 10 + 6 + 9 + 12 + 50; 2.9
            "1,10,87.0000,2.9000,0.0000,0.0000,0.0000,0.0000\n"
            // 1 0.3 0 0.5 1: 10 + 6 + 20 + 50; 2.8
            "1,11,86.0000,2.8000,0.0000,0.0000,0.0000,0.0000\n");
  const std::string legend = Read(dir + "/legend");
  EXPECT_EQ(legend.substr(0, legend.find('\n', legend.find('\n') + 1) + 1),
            "# frames PORT1 PORT2; combined file PORT1.CBN\n"
            "1 ELU 1.4*1.1 + 1.4*1.2(use) + 0.84*1.3(wind) + 0.72*2.1(temperature) + 1.4*2.2\n");
  // The envelope reads the legend, its first line a comment: its groups select the
  // combinations.
  BatchResult envelope = RunTool(VORTAN_RECORDS_PATH,
                                 {"envelope", "work/PORT1.CBN", "--legend", "legend", "--group",
                                  "ELS-FREQ", "--format", "csv", "--forces", "end"},
                                 dir);
  ASSERT_EQ(envelope.exitCode, 0) << envelope.stderrBytes;
  // Of combinations 9 to 11, Fx1 is greatest in 10 (87) and least in 9 (80).
  EXPECT_NE(envelope.stdoutBytes.find("\n1,1,Fx,max,87.0000,10,"), std::string::npos)
      << envelope.stdoutBytes;
  EXPECT_NE(envelope.stdoutBytes.find("\n1,1,Fx,min,80.0000,9,"), std::string::npos)
      << envelope.stdoutBytes;
}

// 120 combinations of one state are written as three runs of 50, 50 and 20, each run by
// vortan-comb --name into a combined file of its own.
TEST(Factors, HundredTwentyCombinationsRunAsThreeRuns) {
  TempDir tmp("factors-runs");
  const std::string dir = ProjectDir(tmp, {{"A", 8}, {"B", 2}});
  // Quasi-permanent: G + 0.3 x each present action of use. Positions: 1.2, 1.3, 1.4 (present,
  // absent), group X (1.5, 1.6, none), group Y (1.7, 1.8, 2.1, 2.2, none): 2 x 2 x 2 x 3 x 5
  // = 120 sets, one row each.
  WriteFileBytes(dir + "/rules",
                 "code nbr8681\nstates quasi-permanent\nframe A\ncase 1 G\ncase 2 Q use\n"
                 "case 3 Q use\ncase 4 Q use\ncase 5 Q use group=X\ncase 6 Q use group=X\n"
                 "case 7 Q use group=Y\ncase 8 Q use group=Y\n"
                 "frame B\ncase 1 Q use group=Y\ncase 2 Q use group=Y\n");
  // Fx1 of G 1000, of the others 1, 2, 4, ... 256, so that a sum names its set; Fy1 1 each.
  OneBarResults(dir + "/work", "A",
                {{1000, 1}, {1, 1}, {2, 1}, {4, 1}, {8, 1}, {16, 1}, {32, 1}, {64, 1}});
  OneBarResults(dir + "/work", "B", {{128, 1}, {256, 1}});
  BatchResult made = RunTool(VORTAN_FACTORS_PATH,
                             {"rules", "--dir", "work", "--keys", "keys.txt", "--legend", "legend.txt"},
                             dir);
  ASSERT_EQ(made.exitCode, 0) << made.stderrBytes;
  EXPECT_EQ(made.stderrBytes,
            "vortan-factors: 120 combinations in 3 runs (50, 50, 20), more than the 50 one run of "
            "vortan-comb takes; run each from the directory of CONFIG.KT:\n"
            "  vortan-comb --name A-1 < keys.txt\n"
            "  vortan-comb --name A-2 < keys-2.txt\n"
            "  vortan-comb --name A-3 < keys-3.txt\n");
  const std::string legend3 = Read(dir + "/legend-3.txt");
  EXPECT_EQ(legend3.substr(0, legend3.find('\n') + 1),
            "# frames A B; combined file A-3.CBN; run 3 of 3\n");

  BatchResult help = RunTool(VORTAN_COMB_PATH, {"--help"}, dir);
  if (help.stdoutBytes.find("--name") == std::string::npos)
    GTEST_SKIP() << "vortan-comb --help lists no --name: the runs cannot be given their names";

  // Set s (from 0) of the odometer, the last position fastest: Y = s % 5, X = s / 5 % 3,
  // 1.4 = s / 15 % 2, 1.3 = s / 30 % 2, 1.2 = s / 60 (0 present). Fx1 = 1000 + 0.3 x the
  // present actions' forces, Fy1 = 1 + 0.3 x their number.
  struct Expected {
    int run, combination;
    const char* row;
  };
  const Expected expected[] = {
      // s 0: 1.2 1.3 1.4 1.5 1.7: 1000 + 0.3 x 47; 1 + 1.5
      {1, 1, "1,1,1014.1000,2.5000,"},
      // s 49: Y none, X 1.5, 1.4 and 1.3 absent, 1.2: 1000 + 0.3 x 9; 1.6
      {1, 50, "1,50,1002.7000,1.6000,"},
      // s 50: Y 1.7, X 1.6, 1.2: 1000 + 0.3 x 49; 1.9
      {2, 1, "1,1,1014.7000,1.9000,"},
      // s 99: Y none, X 1.6, 1.4: 1000 + 0.3 x 20; 1.6
      {2, 50, "1,50,1006.0000,1.6000,"},
      // s 100: Y 1.7, X none, 1.4: 1000 + 0.3 x 36; 1.6
      {3, 1, "1,1,1010.8000,1.6000,"},
      // s 104: Y none, X none, 1.4: 1000 + 0.3 x 4; 1.3
      {3, 5, "1,5,1001.2000,1.3000,"},
      // s 117: Y 2.1 (its third member), X none, the free actions absent: 1000 + 0.3 x 128;
      // 1.3
      {3, 18, "1,18,1038.4000,1.3000,"},
      // s 119: G alone
      {3, 20, "1,20,1000.0000,1.0000,"},
  };
  for (int k = 1; k <= 3; ++k) {
    const std::string keys = Read(dir + (k == 1 ? "/keys.txt" : "/keys-" + std::to_string(k) + ".txt"));
    const std::string name = "A-" + std::to_string(k);
    BatchResult run = RunTool(VORTAN_COMB_PATH, {"--name", name}, dir, keys);
    ASSERT_EQ(run.exitCode, 0) << name << " " << run.Describe() << "\n" << run.stdoutBytes.substr(0, 3000);
    BatchResult dump = RunTool(VORTAN_RECORDS_PATH,
                               {"dump", "work/" + name + ".CBN", "--combinations", k == 3 ? "20" : "50"},
                               dir);
    ASSERT_EQ(dump.exitCode, 0) << dump.stderrBytes;
    for (const Expected& e : expected) {
      if (e.run != k) continue;
      EXPECT_NE(dump.stdoutBytes.find("\n" + std::string(e.row)), std::string::npos)
          << name << " " << e.row << "\n" << dump.stdoutBytes;
    }
  }
}

}  // namespace
}  // namespace e2e
