// Runs whose every end says what it did: frames of other bar counts refused, a count asked
// again showing only its new answer, keys files of one answer a line, a slip in a keys file
// ending the run before anything is written, a cancel that says so, results older than their
// frame's data warned of, --name keeping the outputs of several runs apart, and --work in
// place of CONFIG.KT. Each row is a batch run of the real program in a scratch tree of its own
// (CONFIG.KT, home/, work/), compared whole before and after.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "e2e/batch_run.h"
#include "e2e/case_runner.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

constexpr std::size_t kRecord = 1800;  // a combined result file's record

// The frames of every row: PORT1 and PORT5 of 5 bars (2 and 1 load cases), SHORT4 of 4 bars.
void WriteFrames(const std::string& work) {
  WriteFileBytes(work + "/PORT1.DAT", DataFile(5, 2));
  WriteFileBytes(work + "/PORT1.F3F", ResultFile(5));
  WriteFileBytes(work + "/PORT5.DAT", DataFile(5, 1));
  WriteFileBytes(work + "/PORT5.F3F", ResultFile(5));
  WriteFileBytes(work + "/SHORT4.DAT", DataFile(4, 1));
  WriteFileBytes(work + "/SHORT4.F3F", ResultFile(4));
}

BatchResult RunIn(const std::string& dir, const std::string& keys, std::vector<std::string> args = {}) {
  BatchOptions options;
  options.program = VORTAN_COMB_PATH;
  options.workingDirectory = dir;
  options.stdinBytes = keys;
  options.args = std::move(args);
  return RunBatch(options);
}

// The keys of a whole run of PORT1 alone, one answer a line, LF line ends.
const std::string kPort1Keys = "\n1\n1\nS\nPORT1\n1\n2\nS\n";

struct Row {
  std::string name = {};
  std::string keys = {};
  std::vector<std::string> args = {};
  int exitCode = 0;
  /// Standard error, line by line; "{work}/" stands for the work directory's absolute path.
  std::vector<std::string> stderrLines = {};
  std::set<std::string> written = {};  // work files the run creates (and no other file changes)
  std::vector<std::string> logHas = {};
  /// Made before the run: an earlier run's PORT1.CMB and PORT1.CBN, set an hour back, which
  /// the run must leave as they are, to the byte and the modification time.
  bool earlierRun = false;
  /// PORT1.F3F set an hour back from its data file.
  bool staleResults = false;
  /// The keys of a run that must write the same combined file (frame 1 named straight away).
  std::string sameAs = {};
  std::size_t combinedSize = 0;  // of the first file written with .CBN, when not 0
};

std::string Wrote(const std::string& base) {
  return "vortan-comb: wrote {work}/" + base + ".CMB and {work}/" + base + ".CBN";
}

const Row kRows[] = {
    {.name = "frames_of_5_and_4_bars_refused_then_a_frame_of_5_taken",
     .keys = "\n2\n1\nS\nPORT1\nSHORT4\nPORT5\n1\n2\n3\nS\n",
     .stderrLines = {Wrote("PORT1")},
     .written = {"PORT1.CMB", "PORT1.CBN"},
     .logHas = {" O PORTICO SHORT4 TEM 4 BARRAS E O PRIMEIRO 5"},
     .sameAs = "\n2\n1\nS\nPORT1\nPORT5\n1\n2\n3\nS\n",
     .combinedSize = (5 + 1) * kRecord},
    {.name = "count_of_60_asked_again_shows_only_the_3_typed_then",
     .keys = "\n1\n60\n3\nS\nPORT1\n1\n2\nS\n1\n1\nS\n1\n1\nS\n",
     .stderrLines = {Wrote("PORT1")},
     .written = {"PORT1.CMB", "PORT1.CBN"},
     .combinedSize = (5 + 1) * kRecord},
    {.name = "keys_of_one_answer_a_line_run_to_the_end",
     .keys = "\r\n1\r\n1\r\nS\r\nPORT1\r\n1\r\n2\r\nS\r\n",
     .stderrLines = {Wrote("PORT1")},
     .written = {"PORT1.CMB", "PORT1.CBN"},
     .sameAs = "\r1\r1\rSPORT1\r1\r2\rS",
     .combinedSize = (5 + 1) * kRecord},
    {.name = "a_slip_ends_the_run_and_leaves_an_earlier_runs_outputs",
     .keys = "\n1\n1\nS\nPORT1\n1\n2,5\nS\n",
     .exitCode = 65,
     .stderrLines = {"vortan-comb: keys line 7: \"2,5\" is not a number (combination 1, frame 1, load "
                     "case 2): nothing written"},
     .earlierRun = true},
    {.name = "a_cancel_says_so",
     .keys = "\n1\n1\nS\n\n",
     .stderrLines = {"vortan-comb: cancelled at the name of frame 1: nothing written"},
     .earlierRun = true},
    {.name = "results_older_than_their_data_are_shown_and_warned_of",
     .keys = kPort1Keys,
     .stderrLines = {"vortan-comb: warning: PORT1.F3F is older than PORT1.DAT (re-run the analysis?)",
                     Wrote("PORT1")},
     .written = {"PORT1.CMB", "PORT1.CBN"},
     .logHas = {" ATENCAO: PORT1.F3F MAIS ANTIGO QUE PORT1.DAT"},
     .staleResults = true},
    {.name = "name_run2_keeps_port1s_outputs",
     .keys = kPort1Keys,
     .args = {"--name", "RUN2"},
     .stderrLines = {Wrote("RUN2")},
     .written = {"RUN2.CMB", "RUN2.CBN"},
     .earlierRun = true,
     .sameAs = kPort1Keys,
     .combinedSize = (5 + 1) * kRecord},
    {.name = "name_given_with_an_equals_sign",
     .keys = kPort1Keys,
     .args = {"--name=run-3_b"},
     .stderrLines = {Wrote("run-3_b")},
     .written = {"run-3_b.CMB", "run-3_b.CBN"}},
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class SafeRun : public ::testing::TestWithParam<Row> {};

TEST_P(SafeRun, EndsAsItSays) {
  const Row& row = GetParam();
  TempDir tmp(row.name.substr(0, 12));
  WriteConfig(tmp.path(), false);
  const std::string work = tmp.path() + "/work";
  WriteFrames(work);
  if (row.earlierRun) {
    ASSERT_EQ(RunIn(tmp.path(), kPort1Keys).exitCode, 0);
    for (const char* output : {"/PORT1.CMB", "/PORT1.CBN"})
      fs::last_write_time(work + output, fs::last_write_time(work + output) - std::chrono::hours(1));
  }
  if (row.staleResults)
    fs::last_write_time(work + "/PORT1.F3F", fs::last_write_time(work + "/PORT1.DAT") - std::chrono::hours(1));
  const Tree before = Snapshot(tmp.path());
  std::vector<fs::file_time_type> earlierTimes;
  if (row.earlierRun)
    for (const char* output : {"/PORT1.CMB", "/PORT1.CBN"}) earlierTimes.push_back(fs::last_write_time(work + output));

  const BatchResult run = RunIn(tmp.path(), row.keys, row.args);
  ASSERT_TRUE(run.started) << run.Describe();
  EXPECT_EQ(run.exitCode, row.exitCode) << run.stderrBytes;
  std::string expectedStderr;
  for (std::string line : row.stderrLines) {
    for (std::size_t at; (at = line.find("{work}")) != std::string::npos;)
      line.replace(at, 6, fs::canonical(work).string());
    expectedStderr += line + "\n";
  }
  EXPECT_EQ(run.stderrBytes, expectedStderr);
  std::set<std::string> changed;
  for (const std::string& name : row.written) changed.insert("work/" + name);
  EXPECT_EQ(Changes(before, Snapshot(tmp.path())), changed) << "what the run created, changed or removed";
  if (row.earlierRun) {
    std::size_t i = 0;
    for (const char* output : {"/PORT1.CMB", "/PORT1.CBN"})
      EXPECT_EQ(fs::last_write_time(work + output), earlierTimes[i++]) << output << " was touched";
  }
  for (const std::string& text : row.logHas)
    EXPECT_NE(run.stdoutBytes.find(text), std::string::npos) << "the log lacks " << text;

  std::string combinedName;
  for (const std::string& name : row.written)
    if (name.size() > 4 && name.substr(name.size() - 4) == ".CBN") combinedName = name;
  if (row.combinedSize != 0) {
    ASSERT_FALSE(combinedName.empty());
    EXPECT_EQ(fs::file_size(work + "/" + combinedName), row.combinedSize);
  }
  if (!row.sameAs.empty()) {
    TempDir other(row.name.substr(0, 8) + "-same");
    WriteConfig(other.path(), false);
    WriteFrames(other.path() + "/work");
    ASSERT_EQ(RunIn(other.path(), row.sameAs).exitCode, 0);
    EXPECT_EQ(ReadFileBytes(work + "/" + combinedName), ReadFileBytes(other.path() + "/work/PORT1.CBN"))
        << "the combined file differs from a run that named its frames straight away";
    const std::string listing = combinedName.substr(0, combinedName.size() - 4) + ".CMB";
    EXPECT_EQ(MaskDate(ReadFileBytes(work + "/" + listing).value_or("")),
              MaskDate(ReadFileBytes(other.path() + "/work/PORT1.CMB").value_or("")));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, SafeRun, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& param) { return param.param.name; });

// The count's question as the log shows it at the confirmation: its field holds the answer
// taken, nothing of the one asked again.
TEST(SafeRunCounts, TheFieldAskedAgainHoldsOnlyTheNewAnswer) {
  TempDir tmp("counts-field");
  WriteConfig(tmp.path(), false);
  WriteFrames(tmp.path() + "/work");
  const BatchResult run = RunIn(tmp.path(), "\n1\n60\n3\n");  // the keys end at the confirmation
  EXPECT_EQ(run.exitCode, 255);
  const auto screens = LoggedScreens(run.stdoutBytes);
  ASSERT_FALSE(screens.empty());
  const std::vector<std::string>& last = screens.back();
  ASSERT_GE(last.size(), 25u);
  EXPECT_EQ(last[11], "║" + std::string(18, ' ') + "numero de combinacoes.................:3" + std::string(20, ' ') + "║");
  EXPECT_NE(last[24].find("DADOS OK ? <S/N>"), std::string::npos);
}

// --work names the work and home directory, relative to where the program starts; CONFIG.KT
// is not read, and the example runs as with its own CONFIG.KT.
TEST(SafeRunWork, TheExampleRunsWithoutConfig) {
  TempDir tmp("work-option");
  CopyExample(tmp.path() + "/with");
  CopyExample(tmp.path() + "/without");
  const std::string without = tmp.path() + "/without";
  fs::remove(without + "/CONFIG.KT");
  const std::string keys = ReadFileBytes(without + "/keys.txt").value_or("");
  ASSERT_EQ(RunIn(tmp.path() + "/with", keys).exitCode, 0);
  const Tree before = Snapshot(without);
  const BatchResult run = RunIn(without, keys, {"--work", "work"});
  EXPECT_EQ(run.exitCode, 0) << run.stderrBytes;
  const std::string work = fs::canonical(without + "/work").string();
  EXPECT_EQ(run.stderrBytes, "vortan-comb: wrote " + work + "/PORT1.CMB and " + work + "/PORT1.CBN\n");
  EXPECT_EQ(Changes(before, Snapshot(without)), (std::set<std::string>{"work/PORT1.CBN", "work/PORT1.CMB"}));
  EXPECT_EQ(ReadFileBytes(without + "/work/PORT1.CBN"), ReadFileBytes(tmp.path() + "/with/work/PORT1.CBN"));
  // A directory that is not there is the error of a CONFIG.KT naming one.
  const BatchResult missing = RunIn(without, keys, {"--work=nowhere"});
  EXPECT_EQ(missing.exitCode, 3);
  EXPECT_EQ(missing.stderrBytes.rfind("vortan-comb: error 3: path not found", 0), 0u) << missing.stderrBytes;
}

}  // namespace
}  // namespace e2e
