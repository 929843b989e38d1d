// Every folder of tests/e2e/cases is one run of the real program in batch mode: the keys
// file is its standard input, and the exit code, the combined result file, the listing and
// the log are compared with what the case states.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "e2e/batch_run.h"
#include "e2e/case_runner.h"
#include "e2e/reference.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

std::set<std::string> FilesIn(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) names.insert(entry.path().filename().string());
  return names;
}

std::string Tail(const std::string& text, std::size_t lines = 30) {
  std::size_t pos = text.size();
  for (std::size_t n = 0; n < lines && pos > 0; ++n) {
    pos = text.rfind('\n', pos - 1);
    if (pos == std::string::npos) return text;
  }
  return text.substr(pos);
}

bool IsFactorLine(const std::string& line) { return line.rfind("         Fator do arquivo ", 0) == 0; }
bool IsBarLine(const std::string& line) {
  return line.size() == 66 && line.compare(9, 57, " " + std::string(56, '-')) == 0;
}

/// Shows that the reference listing of a case reaches the page break the case is meant for.
std::string CheckPageBreak(const std::string& check, const Bytes& listing) {
  auto pages = ListingPages(listing);
  for (std::size_t p = 1; p < pages.size(); ++p) {
    const auto& before = pages[p - 1];
    const auto& page = pages[p];
    if (before.size() < 2 || page.size() < 2) continue;
    if (check == "page-break-inside-combination" && IsFactorLine(before.back()) && IsFactorLine(page[1]))
      return {};
    if (check == "page-break-after-combination-heading" &&
        before.back().rfind("       COMBINACAO.....:", 0) == 0 && IsFactorLine(page[1]))
      return {};
    if (check == "page-break-after-bar-line" && IsBarLine(before[before.size() - 2]) && before.back() == " " &&
        page.size() > 6 && page[1] == "       ESFORCOS NAS BARRAS " && page[6].rfind("           1", 0) == 0)
      return {};
  }
  return "the reference listing of this case never shows " + check;
}

class BatchCase : public ::testing::TestWithParam<std::string> {};

TEST_P(BatchCase, Run) {
  CaseSpec spec;
  try {
    spec = LoadCase(GetParam());
  } catch (const std::exception& e) {
    FAIL() << e.what();
  }
  TempDir tmp(spec.name);
  WriteConfig(tmp.path(), spec.configLf);
  const std::string work = tmp.path() + "/work";
  if (fs::exists(spec.dir + "/work")) fs::copy(spec.dir + "/work", work, fs::copy_options::recursive);
  std::string made;
  try {
    made = MakeResultFiles(work);
  } catch (const std::exception& e) {
    made = e.what();
  }
  ASSERT_EQ(made, "") << "the case's result files could not be made";
  for (const auto& name : spec.readOnly) ASSERT_EQ(chmod((work + "/" + name).c_str(), 0444), 0) << name;
  for (const auto& name : spec.directories) fs::create_directory(work + "/" + name);
  const std::set<std::string> before = FilesIn(work);

  RunModel model;
  Bytes fullListing, fullCombined;
  if (spec.cbn != CaseSpec::Output::None || spec.cmb != CaseSpec::Output::None) {
    try {
      model = BuildModel(spec, work);
    } catch (const std::exception& e) {
      FAIL() << e.what();
    }
    fullListing = ListingComplete(model);
    fullCombined = CombinedFile(model);
  }
  for (const auto& check : spec.checks) ASSERT_EQ(CheckPageBreak(check, fullListing), "");

  BatchOptions options;
  options.program = VORTAN_COMB_PATH;
  options.workingDirectory = tmp.path();
  options.stdinBytes = spec.keys;
  options.timeoutMs = 10000;
  options.fileSizeLimit = spec.fileSizeLimit;
  BatchResult run = RunBatch(options);
  ASSERT_TRUE(run.started) << run.Describe();
  EXPECT_FALSE(run.timedOut) << "the program did not end within 10 s";
  EXPECT_EQ(run.termSignal, 0) << run.Describe();
  EXPECT_EQ(run.exitCode, spec.rc) << "log ends with:\n" << Tail(run.stdoutBytes) << "\nstderr:\n" << run.stderrBytes;

  // The files the run leaves in the work directory.
  std::set<std::string> expectedFiles = before;
  if (spec.cbn != CaseSpec::Output::None) expectedFiles.insert(spec.CbnName());
  if (spec.cmb != CaseSpec::Output::None) expectedFiles.insert(spec.CmbName());
  EXPECT_EQ(FilesIn(work), expectedFiles);

  if (spec.cbn != CaseSpec::Output::None) {
    Bytes expected = fullCombined;
    if (spec.cbn == CaseSpec::Output::Prefix) {
      ASSERT_LT(spec.cbnPrefix, fullCombined.size()) << "the case's prefix must cut the file";
      expected = fullCombined.substr(0, spec.cbnPrefix);
    }
    auto actual = ReadFileBytes(work + "/" + spec.CbnName());
    if (!actual) ADD_FAILURE() << spec.CbnName() << " missing";
    else if (std::string d = DiffCombined(expected, *actual); !d.empty()) ADD_FAILURE() << d;
  }
  if (spec.cmb != CaseSpec::Output::None) {
    Bytes expected = fullListing;
    if (spec.cmb == CaseSpec::Output::CombinationPart) expected = ListingCombinationPart(model);
    if (spec.cmb == CaseSpec::Output::Prefix) {
      ASSERT_LT(spec.cmbPrefix, fullListing.size()) << "the case's prefix must cut the file";
      expected = fullListing.substr(0, spec.cmbPrefix);
      if (spec.cbn == CaseSpec::Output::None) {
        ASSERT_LT(spec.cmbPrefix, ListingCombinationPart(model).size()) << "the case must fail in the listing's first part";
      }
    }
    if (spec.fileSizeLimit) {
      ASSERT_LE(expected.size(), *spec.fileSizeLimit);
    }
    auto actual = ReadFileBytes(work + "/" + spec.CmbName());
    if (!actual) ADD_FAILURE() << spec.CmbName() << " missing";
    else if (std::string d = DiffListing(expected, MaskDate(*actual)); !d.empty()) ADD_FAILURE() << d;
  }
  for (const auto& text : spec.logContains)
    EXPECT_NE(run.stdoutBytes.find(text), std::string::npos) << "log lacks \"" << text << "\"";
  for (const auto& text : spec.logAbsent)
    EXPECT_EQ(run.stdoutBytes.find(text), std::string::npos) << "log holds \"" << text << "\"";
  if (spec.logError) {
    EXPECT_TRUE(HasRunTimeErrorMessage(run.stdoutBytes, *spec.logError))
        << "log lacks the message of run-time error " << *spec.logError;
  }

  if (HasFailure()) {
    tmp.keep();
    std::cout << "kept " << tmp.path() << " for a look\n";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BatchCase, ::testing::ValuesIn(CaseNames()),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param; });

}  // namespace
}  // namespace e2e
