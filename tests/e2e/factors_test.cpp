// vortan-factors as a user runs it: its keys drive vortan-comb through the whole dialog, and
// the combined forces are the sums worked out by hand from the factors.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "e2e/batch_run.h"
#include "e2e/case_runner.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

const std::string kExamples = SourceDir() + "/examples";

BatchResult RunTool(const std::string& program, std::vector<std::string> args,
                const std::string& directory, const std::string& input = "") {
  BatchOptions o;
  o.program = program;
  o.args = std::move(args);
  o.workingDirectory = directory;
  o.stdinBytes = input;
  return RunBatch(o);
}

// The example's frame data file with its bar count (line 6 of a marked file, 4 of an
// unmarked one) set to 1.
std::string OneBar(const std::string& dat) {
  std::istringstream in(dat);
  std::string line, out;
  const bool marked = dat.rfind("KOLT3\r\n", 0) == 0;
  for (int n = 1; std::getline(in, line); ++n) out += (n == (marked ? 6 : 4) ? "1\r" : line) + "\n";
  return out;
}

TEST(Factors, GeneratedKeysRunTheExampleAndGiveTheHandCalculatedSums) {
  TempDir tmp("factors-example");
  fs::copy(kExamples, tmp.path() + "/examples", fs::copy_options::recursive);
  const std::string examples = tmp.path() + "/examples";
  BatchResult made = RunTool(VORTAN_FACTORS_PATH,
                         {"rules.txt", "--dir", "work", "--keys", "factors-keys.txt"}, examples);
  ASSERT_EQ(made.exitCode, 0) << made.Describe() << made.stderrBytes;
  const std::string keys = ReadFileBytes(examples + "/factors-keys.txt").value_or("");
  BatchResult run = RunTool(VORTAN_COMB_PATH, {}, examples, keys);
  ASSERT_EQ(run.exitCode, 0) << run.Describe() << "\n" << run.stdoutBytes;
  EXPECT_NE(run.stdoutBytes.find("FINAL DO PROCESSAMENTO"), std::string::npos);
  EXPECT_EQ(fs::file_size(examples + "/work/PORT1.CBN"), 6u * 1800) << "5 bars";

  // The same frames with one bar of round forces: Fx1 10, 20, 30 for PORT1's load cases and
  // 40, 50 for PORT2's, Fy1 1 for every one, the other forces 0.
  const std::string one = tmp.path() + "/one";
  fs::create_directories(one + "/work");
  fs::copy(kExamples + "/CONFIG.KT", one + "/CONFIG.KT");
  for (const char* name : {"PORT1", "PORT2"})
    WriteFileBytes(one + "/work/" + name + ".DAT",
                   OneBar(ReadFileBytes(kExamples + "/work/" + name + ".DAT").value_or("")));
  ASSERT_EQ(RunTool(VORTAN_RECORDS_PATH, {"make", "PORT1.F3F"}, one + "/work",
                "1,1,10,1,0,0,0,0\n1,2,20,1,0,0,0,0\n1,3,30,1,0,0,0,0\n")
                .exitCode,
            0);
  ASSERT_EQ(RunTool(VORTAN_RECORDS_PATH, {"make", "PORT2.F3F"}, one + "/work",
                "1,1,40,1,0,0,0,0\n1,2,50,1,0,0,0,0\n")
                .exitCode,
            0);
  made = RunTool(VORTAN_FACTORS_PATH,
             {kExamples + "/rules.txt", "--dir", "work", "--keys", "keys", "--legend", "legend"},
             one);
  ASSERT_EQ(made.exitCode, 0) << made.Describe() << made.stderrBytes;
  run = RunTool(VORTAN_COMB_PATH, {}, one, ReadFileBytes(one + "/keys").value_or(""));
  ASSERT_EQ(run.exitCode, 0) << run.Describe() << "\n" << run.stdoutBytes;
  BatchResult dump =
      RunTool(VORTAN_RECORDS_PATH, {"dump", "work/PORT1.CBN", "--combinations", "11"}, one);
  ASSERT_EQ(dump.exitCode, 0) << dump.stderrBytes;

  // Factors of load cases 1.1 G, 1.2 use, 1.3 wind, 2.1 temperature, 2.2 G (nbr8681,
  // examples/rules.txt); Fx1 = 10 f1 + 20 f2 + 30 f3 + 40 f4 + 50 f5, Fy1 = f1 + ... + f5.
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
  const std::string legend = ReadFileBytes(one + "/legend").value_or("");
  EXPECT_EQ(legend.substr(0, legend.find('\n') + 1),
            "1 ELU 1.4*1.1 + 1.4*1.2(use) + 0.84*1.3(wind) + 0.72*2.1(temperature) + 1.4*2.2\n");
  // The envelope reads the legend: its groups select the combinations.
  BatchResult envelope = RunTool(VORTAN_RECORDS_PATH,
                                 {"envelope", "work/PORT1.CBN", "--legend", "legend", "--group",
                                  "ELS-FREQ", "--format", "csv", "--forces", "end"},
                                 one);
  ASSERT_EQ(envelope.exitCode, 0) << envelope.stderrBytes;
  // Of combinations 9 to 11, Fx1 is greatest in 10 (87) and least in 9 (80).
  EXPECT_NE(envelope.stdoutBytes.find("\n1,1,Fx,max,87.0000,10,"), std::string::npos)
      << envelope.stdoutBytes;
  EXPECT_NE(envelope.stdoutBytes.find("\n1,1,Fx,min,80.0000,9,"), std::string::npos)
      << envelope.stdoutBytes;
}

// Two frames of 8 load cases of use, but for the permanent A.1 and B.8, B.7 too when frame B
// has 6 variable actions; the first groupMembers variable actions of A form the group X.
std::string LargeRules(int groupMembers, int variableOfB) {
  std::string rules = "code nbr8681\nstates ultimate\nframe A\ncase 1 G\n";
  for (int n = 2; n <= 8; ++n)
    rules += "case " + std::to_string(n) + " Q use" + (n <= 1 + groupMembers ? " group=X" : "") + "\n";
  rules += "frame B\n";
  for (int n = 1; n <= 8; ++n)
    rules += "case " + std::to_string(n) + (n <= variableOfB ? " Q use\n" : " G\n");
  return rules;
}

TEST(Factors, FiftyCombinationsRunAndFiftyOneAreRefusedWithNothingWritten) {
  TempDir tmp("factors-limit");
  const std::string dir = tmp.path();
  std::string dat = "PROJ\r\nFRAME\r\n6\r\n1\r\n8\r\n4\r\n";
  for (int n = 1; n <= 8; ++n) dat += "CASO " + std::to_string(n) + "\r\n";
  WriteFileBytes(dir + "/A.DAT", dat);
  WriteFileBytes(dir + "/B.DAT", dat);
  WriteFileBytes(dir + "/CONFIG.KT", ".\r\n.\r\n");
  std::string forces;
  for (int n = 1; n <= 8; ++n) forces += "1," + std::to_string(n) + ",1,0,0,0,0,0\n";
  for (const char* f : {"A.F3F", "B.F3F"}) ASSERT_EQ(RunTool(VORTAN_RECORDS_PATH, {"make", f}, dir, forces).exitCode, 0);

  // A group of 5 and 9 actions outside it: 5 sets of 10 leading actions, and G alone.
  WriteFileBytes(dir + "/rules51", LargeRules(5, 7));
  BatchResult refused =
      RunTool(VORTAN_FACTORS_PATH, {"rules51", "--keys", "keys", "--legend", "legend", "--table"}, dir);
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.stderrBytes,
            "vortan-factors: 51 combinations, more than the 50 the program takes: ultimate 51; "
            "5 sets of present actions (group X of 5), 10 leading actions in each. Name fewer "
            "states, or split the job in two rules files: rules51\n");
  EXPECT_EQ(refused.stdoutBytes, "");
  EXPECT_FALSE(fs::exists(dir + "/keys"));
  EXPECT_FALSE(fs::exists(dir + "/legend"));
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().filename().string().find(".keys"), std::string::npos) << "a temporary file left";

  // A group of 7 and 6 actions outside it: 7 sets of 7 leading actions, and G alone: 50, the
  // most the dialog takes.
  WriteFileBytes(dir + "/rules50", LargeRules(7, 6));
  BatchResult made = RunTool(VORTAN_FACTORS_PATH, {"rules50", "--keys", "keys"}, dir);
  ASSERT_EQ(made.exitCode, 0) << made.stderrBytes;
  BatchResult run = RunTool(VORTAN_COMB_PATH, {}, dir, ReadFileBytes(dir + "/keys").value_or(""));
  ASSERT_EQ(run.exitCode, 0) << run.Describe() << "\n" << run.stdoutBytes.substr(0, 3000);
  // Every force is 1, so a combined force is the sum of the combination's factors.
  // Combination 1, A.2 leading: G (A.1, B.7, B.8) 3 x 1.4 + 1.4 + B.1 to B.6 6 x 1.4 x 0.5.
  //   4.2 + 1.4 + 4.2 = 9.8
  // Combination 50, G alone: 3 x 1.4 = 4.2
  BatchResult dump = RunTool(VORTAN_RECORDS_PATH, {"dump", "A.CBN", "--combinations", "50"}, dir);
  ASSERT_EQ(dump.exitCode, 0) << dump.stderrBytes;
  EXPECT_NE(dump.stdoutBytes.find("\n1,1,9.8000,0.0000,"), std::string::npos) << dump.stdoutBytes;
  EXPECT_NE(dump.stdoutBytes.find("\n1,50,4.2000,0.0000,"), std::string::npos) << dump.stdoutBytes;
}

}  // namespace
}  // namespace e2e
