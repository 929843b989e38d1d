// The example work directory shipped in examples/: its result files are those its CSV files
// make, and its key file answers the whole dialog of a batch run.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e/batch_run.h"
#include "e2e/case_runner.h"
#include "e2e/reference.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

const std::string kExamples = SourceDir() + "/examples";

TEST(Example, ResultFilesAreTheOnesTheirCsvFilesMake) {
  TempDir tmp("example-records");
  for (const char* name : {"PORT1", "PORT2"}) {
    BatchOptions make;
    make.program = VORTAN_RECORDS_PATH;
    make.args = {"make", std::string(name) + ".F3F"};
    make.workingDirectory = tmp.path();
    // A CSV file that can't be read becomes empty input here, so the loss shows only in the checks
    // that follow.
    make.stdinBytes = ReadFileBytes(kExamples + "/work/" + name + ".csv").value_or("");
    BatchResult r = RunBatch(make);
    ASSERT_EQ(r.exitCode, 0) << r.Describe() << r.stderrBytes;
    auto fresh = ReadFileBytes(tmp.path() + "/" + name + ".F3F");
    auto shipped = ReadFileBytes(kExamples + "/work/" + name + ".F3F");
    ASSERT_TRUE(fresh && shipped);
    EXPECT_EQ(fresh->size(), 6 * kResultRecordSize) << "5 bars and record 0";
    // Comparing inside EXPECT_TRUE keeps the binary bytes out of the failure output, which then
    // shows just the command that rebuilds the file.
    EXPECT_TRUE(*fresh == *shipped) << name << ".F3F is stale: run vortan-records make " << name
                                    << ".F3F < " << name << ".csv in examples/work";
  }
}

TEST(Example, KeyFileRunsTheWholeDialog) {
  TempDir tmp("example-run");
  CopyExample(tmp.path() + "/examples");
  const std::string work = tmp.path() + "/examples/work";
  BatchOptions run;
  run.program = VORTAN_COMB_PATH;
  // CONFIG.KT is looked up in the directory the program starts in, so the run starts in the copy
  // and its outputs land there.
  run.workingDirectory = tmp.path() + "/examples";
  // Input that ends at a question gives exit code 255, so exit 0 below means the keys did not run
  // out.
  run.stdinBytes = ReadFileBytes(kExamples + "/keys.txt").value_or("");
  BatchResult r = RunBatch(run);
  ASSERT_EQ(r.exitCode, 0) << r.Describe() << "\n" << r.stdoutBytes;
  EXPECT_NE(r.stdoutBytes.find("VORTAN - Versao 3.0"), std::string::npos);

  auto cbn = ReadFileBytes(work + "/PORT1.CBN");
  auto cmb = ReadFileBytes(work + "/PORT1.CMB");
  ASSERT_TRUE(cbn && cmb);
  EXPECT_EQ(cbn->size(), 6 * kCombinedRecordSize) << "bar count 5 from PORT2.DAT";
  auto pages = ListingPages(*cmb);
  int factorLines = 0, barLines = 0;
  for (const auto& page : pages)
    for (const auto& line : page) {
      // rfind with position 0 tests for a prefix, and the bool adds 0 or 1.
      factorLines += line.rfind("         Fator do arquivo ", 0) == 0;
      // A rule is 9 leading characters, a space and 56 dashes: 9 + 57 = 66. The size test must
      // come first, since compare throws when the line is shorter than 9.
      barLines += line.size() == 66 && line.compare(9, 57, " " + std::string(56, '-')) == 0;
    }
  EXPECT_EQ(factorLines, 3 * (3 + 2)) << "3 combinations of 3 + 2 load cases";
  EXPECT_EQ(barLines, 5);
  // Seven spaces and the 27-character title make 34, so whatever follows the title on that line is
  // not compared.
  EXPECT_EQ(pages[0][0].substr(0, 34), "       GALPAO INDUSTRIAL - EXEMPLO");
  EXPECT_EQ(cmb->back(), '\f');
}

}  // namespace
}  // namespace e2e
