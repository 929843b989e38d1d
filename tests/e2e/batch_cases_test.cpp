// Every folder of tests/e2e/cases is one run of the real program in batch mode: the keys
// file is its standard input, and the exit code, the combined result file, the listing and
// the log are compared with what the case states.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "e2e/batch_run.h"
#include "e2e/case_runner.h"
#include "e2e/reference.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

// Steps back from the end one newline at a time, and the newline that closes the text counts as a
// step. Tail("a\nb\nc\n", 2) stops at index 5, then 3, and gives "\nc\n". A text with fewer
// newlines comes back whole.
std::string Tail(const std::string& text, std::size_t lines = 30) {
  std::size_t pos = text.size();
  for (std::size_t n = 0; n < lines && pos > 0; ++n) {
    pos = text.rfind('\n', pos - 1);
    if (pos == std::string::npos) return text;
  }
  return text.substr(pos);
}

bool IsFactorLine(const std::string& line) { return line.rfind("         Fator do arquivo ", 0) == 0; }
// Nine columns that are not checked, then a blank and 56 dashes: 9 + 57 = 66, the exact length
// asked for.
bool IsBarLine(const std::string& line) {
  return line.size() == 66 && line.compare(9, 57, " " + std::string(56, '-')) == 0;
}

/// Shows that the reference listing of a case reaches the page break the case is meant for.
std::string CheckPageBreak(const std::string& check, const Bytes& listing) {
  auto pages = ListingPages(listing);
  // Starts at the second page because each break is judged by the end of one page and the start of
  // the next. The size test keeps page[1] and before[before.size() - 2] in range.
  for (std::size_t p = 1; p < pages.size(); ++p) {
    const auto& before = pages[p - 1];
    const auto& page = pages[p];
    if (before.size() < 2 || page.size() < 2) continue;
    if (check == "page-break-inside-combination" && IsFactorLine(before.back()) && IsFactorLine(page[1]))
      return {};
    if (check == "page-break-after-combination-heading" &&
        before.back().rfind("       COMBINACAO.....:", 0) == 0 && IsFactorLine(page[1]))
      return {};
    // This break needs the bar heading again on the new page and bar 1 in its seventh line, so the
    // size is tested before page[6] is read.
    if (check == "page-break-after-bar-line" && IsBarLine(before[before.size() - 2]) && before.back() == " " &&
        page.size() > 6 && page[1] == "       ESFORCOS NAS BARRAS " && page[6].rfind("           1", 0) == 0)
      return {};
  }
  return "the reference listing of this case never shows " + check;
}

// Holds no state of its own; the parameter is the case name that LoadCase takes.
class BatchCase : public ::testing::TestWithParam<std::string> {};

// Prepares a private copy of the case, records the tree, works out the expected outputs, runs the
// program and compares. Preparation uses ASSERT, since a badly made case proves nothing, while
// most results use EXPECT so that one run reports several differences.
TEST_P(BatchCase, Run) {
  Scenario scenario;
  try {
    scenario = LoadCase(GetParam());
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  TempDir tmp(scenario.name);
  WriteConfig(tmp.path(), scenario.configLf);
  // The order decides which setting wins: the written configuration can be removed, and explicit
  // bytes replace whatever is there by then.
  if (scenario.configNone) fs::remove(tmp.path() + "/CONFIG.KT");
  if (scenario.configBytes) {
    ASSERT_TRUE(WriteFileBytes(tmp.path() + "/CONFIG.KT", *scenario.configBytes));
  }
  const std::string work = tmp.path() + "/work";
  if (fs::exists(scenario.dir + "/work")) fs::copy(scenario.dir + "/work", work, fs::copy_options::recursive);
  // Takes either the message MakeResultFiles returns or the text of its exception, so one
  // assertion covers both.
  std::string made;
  try {
    made = MakeResultFiles(work);
  } catch (const std::exception& e) {
    made = e.what();
  }
  ASSERT_EQ(made, "") << "the case's result files could not be made";
  // Modes are changed only once the result files exist, and all of this precedes the snapshot, so
  // it belongs to the starting state.
  for (const auto& name : scenario.readOnly) ASSERT_EQ(chmod((work + "/" + name).c_str(), 0444), 0) << name;
  for (const auto& name : scenario.directories) fs::create_directory(work + "/" + name);
  for (const auto& name : scenario.older)
    fs::last_write_time(work + "/" + name, fs::last_write_time(work + "/" + name) - std::chrono::hours(1));
  // The whole tree (CONFIG.KT, home/, work/), contents and modes included: the run may write
  // its two outputs and nothing else.
  Tree before = Snapshot(tmp.path());

  RunModel model;
  Bytes fullListing, fullCombined;
  // Without an expected output there is no model, and both byte strings stay empty. The output
  // comparisons further down are guarded by the same conditions.
  if (scenario.cbn != Scenario::Output::None || scenario.cmb != Scenario::Output::None) {
    try {
      model = BuildModel(scenario, work);
    } catch (const std::exception& e) {
      FAIL() << e.what();
    }
    fullListing = ListingComplete(model);
    fullCombined = CombinedFile(model);
  }
  // Checked before the program starts, so a case that no longer reaches its page break fails for
  // that reason.
  for (const auto& check : scenario.checks) ASSERT_EQ(CheckPageBreak(check, fullListing), "");

  BatchOptions options;
  options.program = VORTAN_COMB_PATH;
  options.workingDirectory = tmp.path();
  options.stdinBytes = scenario.keys;
  options.timeoutMs = 10000;
  options.fileSizeLimit = scenario.fileSizeLimit;
  // Result files that stand the look while the frames are named and change afterwards.
  std::map<std::string, std::string> madeShort;
  // Each short file is padded with zero bytes to bars + 1 records, and its real bytes are kept for
  // the change. With 4 bars the padded file has 5 records.
  for (const auto& name : scenario.shortAtFactor) {
    const std::string path = work + "/" + name;
    auto bytes = ReadFileBytes(path);
    ASSERT_TRUE(bytes) << name;
    madeShort[path] = *bytes;
    ASSERT_LT(bytes->size(), (scenario.bars + 1) * kResultRecordSize) << name << " is not short";
    bytes->resize((scenario.bars + 1) * kResultRecordSize, '\0');
    ASSERT_TRUE(WriteFileBytes(path, *bytes));
  }
  if (!scenario.removedAtFactor.empty() || !madeShort.empty()) {
    // Must be set before the change is built, whose keys are what remains after it: with 40 bytes
    // of keys and 25 sent first, the change sends the last 15. KeysBeforeChange therefore has to
    // return a prefix of keys.
    options.stdinBytes = scenario.KeysBeforeChange();
    // The lambda captures by reference, so scenario, work and madeShort have to outlive RunBatch.
    options.change = BatchOptions::Change{"fator do carreg. 1 =", [&] {
      for (const auto& name : scenario.removedAtFactor) fs::remove(work + "/" + name);
      for (const auto& [path, bytes] : madeShort) WriteFileBytes(path, bytes);
    }, scenario.keys.substr(options.stdinBytes.size())};
  }
  BatchResult run = RunBatch(options);
  ASSERT_TRUE(run.started) << run.Describe();
  if (options.change) {
    EXPECT_TRUE(run.changeMade) << "the run never waited at a factor question";
  }
  // The test removed these files itself, so they must not count as removed by the run. The
  // shortened files need no such step: the snapshot was taken before they were padded.
  for (const auto& name : scenario.removedAtFactor) before.erase("work/" + name);
  EXPECT_FALSE(run.timedOut) << "the program did not end within 10 s";
  EXPECT_EQ(run.termSignal, 0) << run.Describe();
  EXPECT_EQ(run.exitCode, scenario.rc) << "log ends with:\n" << Tail(run.stdoutBytes) << "\nstderr:\n" << run.stderrBytes;

  std::vector<std::string> written;
  if (scenario.cmb != Scenario::Output::None) written.push_back(fs::canonical(work).string() + "/" + scenario.CmbName());
  if (scenario.cbn != Scenario::Output::None) written.push_back(fs::canonical(work).string() + "/" + scenario.CbnName());
  // Warnings come first, then either the cancel message or the closing line.
  std::string expectedStderr;
  for (const auto& line : scenario.warnings) expectedStderr += "vortan-comb: " + line + "\n";
  if (scenario.cancelAt)
    expectedStderr += "vortan-comb: cancelled at the name of frame " + std::to_string(*scenario.cancelAt) +
                      ": nothing written\n";
  else
    expectedStderr += ExpectedClosingLine(run.stderrBytes, scenario.logError, scenario.inputEnds, written);
  // Lines stated by the case replace everything built so far and are taken without the program's
  // prefix.
  if (!scenario.stderrLines.empty()) {
    expectedStderr.clear();
    for (const auto& line : scenario.stderrLines) expectedStderr += line + "\n";
  }
  EXPECT_EQ(run.stderrBytes, expectedStderr);
  const std::string endOfInput = "--- end of input ---\n";
  // Comparing two booleans also catches the marker appearing when the input should not have run
  // out.
  EXPECT_EQ(run.stdoutBytes.find(endOfInput) != std::string::npos, scenario.inputEnds) << Tail(run.stdoutBytes);

  // What the run left besides its outputs, whose contents are compared below.
  Tree after = Snapshot(tmp.path());
  // Only expected outputs are taken out, so an output the case does not expect still shows up as a
  // change.
  if (scenario.cbn != Scenario::Output::None) after.erase("work/" + scenario.CbnName());
  if (scenario.cmb != Scenario::Output::None) after.erase("work/" + scenario.CmbName());
  EXPECT_EQ(Changes(before, after), std::set<std::string>{}) << "what the run created, changed or removed";

  if (scenario.cbn != Scenario::Output::None) {
    Bytes expected = fullCombined;
    if (scenario.cbn == Scenario::Output::Prefix) {
      // The prefix must be strictly shorter, or the case would pass with a complete file.
      ASSERT_LT(scenario.cbnPrefix, fullCombined.size()) << "the case's prefix must cut the file";
      expected = fullCombined.substr(0, scenario.cbnPrefix);
    }
    auto actual = ReadFileBytes(work + "/" + scenario.CbnName());
    if (!actual) ADD_FAILURE() << scenario.CbnName() << " missing";
    else if (std::string d = DiffCombined(expected, *actual); !d.empty()) ADD_FAILURE() << d;
  }
  if (scenario.cmb != Scenario::Output::None) {
    auto actual = ReadFileBytes(work + "/" + scenario.CmbName());
    Bytes expected = fullListing;
    if (scenario.cmb == Scenario::Output::CombinationPart) expected = ListingCombinationPart(model);
    if (scenario.cmb == Scenario::Output::Prefix) {
      ASSERT_LT(scenario.cmbPrefix, fullListing.size()) << "the case's prefix must cut the file";
      // The prefix counts the bytes of the file as written, date included: cut it from the
      // listing dated as the run dated it, then mask the date.
      RunModel dated = model;
      // If the file is missing or carries no date, the model keeps its own.
      if (actual && !ListingDate(*actual).empty()) dated.dateText = ListingDate(*actual);
      expected = MaskDate(ListingComplete(dated).substr(0, scenario.cmbPrefix));
      // With no combined file expected, the cut has to fall before the end of the combination
      // part.
      if (scenario.cbn == Scenario::Output::None) {
        ASSERT_LT(scenario.cmbPrefix, ListingCombinationPart(model).size()) << "the case must fail in the listing's first part";
      }
    }
    // An expected listing longer than the limit could never be written, so such a case contradicts
    // itself.
    if (scenario.fileSizeLimit) {
      ASSERT_LE(expected.size(), *scenario.fileSizeLimit);
    }
    if (!actual) ADD_FAILURE() << scenario.CmbName() << " missing";
    else if (std::string d = DiffListing(expected, MaskDate(*actual)); !d.empty()) ADD_FAILURE() << d;
  }
  for (const auto& text : scenario.logContains)
    EXPECT_NE(run.stdoutBytes.find(text), std::string::npos) << "log lacks \"" << text << "\"";
  for (const auto& text : scenario.logAbsent)
    EXPECT_EQ(run.stdoutBytes.find(text), std::string::npos) << "log holds \"" << text << "\"";
  // The log's own lines hold the run-time error message once, or no such message at all.
  if (scenario.logError) {
    // Keeps the last three digits and pads with zeros: 1005 gives 5, then "005". The remainder has
    // at most three digits, so for a non-negative number the subtraction cannot wrap.
    std::string number = std::to_string(*scenario.logError % 1000);
    number.insert(0, 3 - number.size(), '0');
    // Comparing with a one-element list also fails when the message is repeated.
    EXPECT_EQ(ErrorNumbers(run.stdoutBytes), std::vector<std::string>{number}) << Tail(run.stdoutBytes);
  } else {
    EXPECT_EQ(run.stdoutBytes.find("Runtime error"), std::string::npos) << Tail(run.stdoutBytes);
  }
}

// A comment needs # as the first character of its line and disappears together with its line
// ending, LF or CRLF, even when the last line has none. Empty lines stay, because they are
// keystrokes.
TEST(KeysFile, CommentLinesAreNotTyped) {
  struct Case {
    std::string_view file, typed;
  };
  for (const Case& c : {Case{"", ""}, Case{"# note\n", ""}, Case{"# note", ""},
                        Case{"1\r\n# note\r\n2\r\n", "1\r\n2\r\n"},
                        Case{"S# not a comment\n", "S# not a comment\n"},
                        Case{"\n#\n\n", "\n\n"}, Case{"PORT1\n# last", "PORT1\n"}})
    EXPECT_EQ(KeysWithoutComments(c.file), c.typed) << c.file;
}

// The case name doubles as the test name, so it must be unique and use only letters, digits and
// underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Cases, BatchCase, ::testing::ValuesIn(CaseNames()),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param; });

}  // namespace
}  // namespace e2e
