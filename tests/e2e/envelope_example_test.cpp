// The envelope of the example work directory's run, checked against the run's own listing:
// every value and combination is the text the listing shows for that bar and combination.
// The xlsx form opened back: numeric cells holding the file's values exactly, on the example
// and on a file of values whose sixteen significant digits read back as another double.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "e2e/batch_run.h"
#include "e2e/case_runner.h"
#include "e2e/reference.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

// Splits at the separator and drops empty pieces, so a run of blanks counts as one separator and
// blank lines vanish. With ',' an empty field vanishes too and the later columns move left: "a,,b"
// gives two words. The tests therefore check the column count before they index a row.
std::vector<std::string> Words(const std::string& text, char separator = ' ') {
  std::vector<std::string> words;
  std::string word;
  std::istringstream in(text);
  while (std::getline(in, word, separator))
    if (!word.empty()) words.push_back(word);
  return words;
}

/// The listing's bar forces: (bar, combination) -> the six value texts, Fx Fy Mz at the first
/// end, then at the second.
std::map<std::pair<int, int>, std::vector<std::string>> ListingForces(const std::string& cmb) {
  std::map<std::pair<int, int>, std::vector<std::string>> forces;
  // Both inSection and bar outlive the page loop: once the section heading has been seen, lines
  // are read to the end of the listing, and a bar whose rows run onto the next page keeps its
  // number.
  bool inSection = false;
  int bar = 0, combination = 0;
  for (const auto& page : ListingPages(cmb)) {
    for (const std::string& line : page) {
      if (line == "       ESFORCOS NAS BARRAS ") inSection = true;
      if (!inSection) continue;
      // A bar's heading: its number in the first 9 columns, then a blank and 56 dashes, 66 columns
      // in all. The size is tested first because compare throws when the line is shorter than 9.
      if (line.size() == 66 && line.compare(9, 57, " " + std::string(56, '-')) == 0) {
        bar = std::atoi(line.substr(0, 9).c_str());
      } else if (bar > 0 && line.size() == 66 && line.substr(0, 7) == "       " &&
                 line[11] >= '1' && line[11] <= '9') {
        combination = std::atoi(line.substr(7, 5).c_str());
        // The row with the combination's number assigns the first end's texts; the row after it,
        // blank in its first 12 columns, appends the second end's. Indices 0 to 2 are thus end 1
        // and 3 to 5 end 2, the layout that the tests' 3 * (end - 1) + force relies on.
        forces[{bar, combination}] = Words(line.substr(12));
      } else if (bar > 0 && line.size() == 66 && line.substr(0, 12) == std::string(12, ' ')) {
        for (const std::string& w : Words(line.substr(12))) forces[{bar, combination}].push_back(w);
      }
    }
  }
  return forces;
}

// The tool runs inside dir, so the file names in args are relative to it and the output files the
// tests name land there.
BatchResult Records(const std::vector<std::string>& args, const std::string& dir) {
  BatchOptions run;
  run.program = VORTAN_RECORDS_PATH;
  run.args = args;
  run.workingDirectory = dir;
  return RunBatch(run);
}

/// A six-byte real's exact value from its bytes (as `dump --hex` and `make` write them):
/// exponent byte, then the 39 bits of the fraction and the sign, low byte first.
double ExactOfBytes(const Bytes& b) {
  const auto e = static_cast<unsigned char>(b[0]);
  // A zero exponent byte means the value 0, whatever the other five bytes hold.
  if (e == 0) return 0.0;
  std::uint64_t m = 0;
  // b[5] is shifted in first and b[1] last, which leaves b[1] as the low byte. The exponent byte
  // b[0] stays out of m. The caller must pass six bytes, since nothing here checks the length.
  for (std::size_t i = 5; i >= 1; --i) m = (m << 8) | static_cast<unsigned char>(b[i]);
  const bool negative = (m >> 39) & 1;
  // The top bit of the 40 holds the sign, so it is read first and then overwritten with the
  // leading 1 that the format leaves unstored. For 84 00 00 00 00 20, e is 132 and m becomes 2^39
  // + 2^37; scaled by 2^(132 - 168) that is 1.25 * 8 = 10.
  m = (m & ((std::uint64_t{1} << 39) - 1)) | (std::uint64_t{1} << 39);
  const double v = std::ldexp(static_cast<double>(m), e - 168);  // exact: m < 2^53
  return negative ? -v : v;
}

/// Whether the 16 significant digits libxlsxwriter writes for v read back as another double.
bool SixteenDigitsMisread(double v) {
  char text[64];
  // Some doubles need 17 significant digits to survive the trip through text. The double 0.1 + 0.2
  // prints as 0.3 with 16, and 0.3 reads back as its neighbour.
  std::snprintf(text, sizeof text, "%.16G", v);
  return std::strtod(text, nullptr) != v;
}

/// Column "A" for 0, "Z" for 25, "AA" for 26.
std::string ColumnLetters(int index) {
  std::string name;
  for (int n = index + 1; n > 0; n = (n - 1) / 26) name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
  return name;
}

/// A worksheet's cells <c r="E2" s="1" t="inlineStr">body</c> by row and column: their type
/// and body. A cell without its reference is the one after the cell before it in its row.
using Cells = std::map<std::pair<int, std::string>, std::pair<std::string, std::string>>;
Cells SheetCells(const std::string& xml) {
  Cells cells;
  int row = 0, column = -1;
  for (std::size_t at = xml.find('<'); at != std::string::npos; at = xml.find('<', at + 1)) {
    if (xml.compare(at, 8, "<row r=\"") == 0) {
      row = std::stoi(xml.substr(at + 8));
      column = -1;
      continue;
    }
    if (xml.compare(at, 3, "<c ") != 0 && xml.compare(at, 3, "<c>") != 0) continue;
    const std::size_t tagEnd = xml.find('>', at), close = xml.find("</c>", at);
    EXPECT_TRUE(tagEnd != std::string::npos && close != std::string::npos);
    if (tagEnd == std::string::npos || close == std::string::npos) break;
    const std::string tag = xml.substr(at, tagEnd - at);
    std::string columnName;
    if (const std::size_t r = tag.find(" r=\""); r != std::string::npos) {
      const std::string ref = tag.substr(r + 4, tag.find('"', r + 4) - r - 4);
      const std::size_t digit = ref.find_first_of("0123456789");
      columnName = ref.substr(0, digit);
      row = std::stoi(ref.substr(digit));
      column = 0;
      for (char c : columnName) column = column * 26 + (c - 'A' + 1);
      --column;
    } else {
      columnName = ColumnLetters(++column);
    }
    std::string type;
    if (const std::size_t t = tag.find(" t=\""); t != std::string::npos)
      type = tag.substr(t + 4, tag.find('"', t + 4) - t - 4);
    cells[{row, columnName}] = {type, xml.substr(tagEnd + 1, close - tagEnd - 1)};
    at = close;
  }
  return cells;
}

/// The number a numeric cell holds, read back by the C library; NaN for another cell.
double CellNumber(const Cells& cells, int row, const std::string& column) {
  const auto found = cells.find({row, column});
  // NaN equals nothing, not even itself, so a missing or text cell fails the caller's equality
  // check without a separate test for its presence.
  if (found == cells.end() || !found->second.first.empty()) return std::nan("");
  const std::string& body = found->second.second;
  // Seven is the length of "<v>" and "</v>" together, which also keeps the subtraction below from
  // wrapping. "<v>2.5</v>" has 10 characters, so 3 are taken from position 3. A body that starts
  // with something else, such as a formula, gives NaN.
  if (body.size() < 7 || body.substr(0, 3) != "<v>" || body.substr(body.size() - 4) != "</v>")
    return std::nan("");
  return std::strtod(body.substr(3, body.size() - 7).c_str(), nullptr);
}

/// The named part of a workbook, by unzip.
std::string Unzipped(const std::string& dir, const std::string& workbook, const std::string& part) {
  // With -p unzip writes the part's bare contents to standard output, so nothing is extracted into
  // dir. If it fails, the test is marked failed and the caller gets whatever was written, perhaps
  // nothing.
  BatchOptions unzip;
  unzip.program = "/usr/bin/unzip";
  unzip.args = {"-p", workbook, part};
  unzip.workingDirectory = dir;
  BatchResult r = RunBatch(unzip);
  EXPECT_EQ(r.exitCode, 0) << r.Describe() << r.stderrBytes;
  return r.stdoutBytes;
}

/// The text of an inline string cell.
std::string CellText(const Cells& cells, int row, const std::string& column) {
  const auto found = cells.find({row, column});
  // Any cell that is not an inline string, or has no plain <t> element, gives an empty text.
  // forceOf then returns 3 for it, and the range check on the row fails.
  if (found == cells.end() || found->second.first != "inlineStr") return {};
  const std::string& body = found->second.second;
  const std::size_t open = body.find("<t>"), close = body.find("</t>");
  if (open == std::string::npos || close == std::string::npos) return {};
  return body.substr(open + 3, close - open - 3);
}

// GoogleTest builds a new fixture for each test, so each one gets its own copy of the example,
// runs the combination program in it and may write there freely. The listing's texts in forces_
// are the reference that the envelope is held against.
class EnvelopeOfTheExample : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(SourceDir() + "/examples", tmp_.path() + "/examples", fs::copy_options::recursive);
    work_ = tmp_.path() + "/examples/work";
    // The copied results must go before the run; otherwise a run that wrote nothing could pass on
    // the files that came with the example.
    fs::remove(work_ + "/PORT1.CBN");
    fs::remove(work_ + "/PORT1.CMB");
    BatchOptions run;
    run.program = VORTAN_COMB_PATH;
    run.workingDirectory = tmp_.path() + "/examples";
    run.stdinBytes = ReadFileBytes(SourceDir() + "/examples/keys.txt").value_or("");
    BatchResult r = RunBatch(run);
    // A fatal failure in SetUp keeps the test body from running, so the tests can take the result
    // files and a full forces_ for granted.
    ASSERT_EQ(r.exitCode, 0) << r.Describe();
    forces_ = ListingForces(ReadFileBytes(work_ + "/PORT1.CMB").value_or(""));
    ASSERT_EQ(forces_.size(), 5u * 3) << "5 bars, 3 combinations";
  }

  TempDir tmp_{"envelope-example"};
  std::string work_;
  // The tests look entries up with operator[], which adds an empty vector for an unknown bar and
  // combination. The check for six texts that follows each such lookup turns that into a failure
  // before any indexing.
  std::map<std::pair<int, int>, std::vector<std::string>> forces_;
};

TEST_F(EnvelopeOfTheExample, EveryValueIsTheListingsTextForItsBarAndCombination) {
  // No --combinations: the count comes from the listing, PORT1.CMB (here asked as port1.cbn).
  BatchResult csv = Records({"envelope", "port1.cbn", "--format", "csv", "--forces", "end"}, work_);
  ASSERT_EQ(csv.exitCode, 0) << csv.Describe() << csv.stderrBytes;
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : Words(csv.stdoutBytes, '\n')) rows.push_back(Words(line, ','));
  ASSERT_EQ(rows.size(), 1u + 5 * 12);
  const std::vector<std::string> forceNames = {"Fx", "Fy", "Mz"};
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::vector<std::string>& row = rows[i];
    ASSERT_EQ(row.size(), 9u);
    const int bar = std::stoi(row[0]), end = std::stoi(row[1]), combination = std::stoi(row[5]);
    const int force = static_cast<int>(
        std::find(forceNames.begin(), forceNames.end(), row[2]) - forceNames.begin());
    ASSERT_LT(force, 3);
    ASSERT_TRUE(combination >= 1 && combination <= 3) << combination;
    const std::vector<std::string>& listed = forces_[{bar, combination}];
    ASSERT_EQ(listed.size(), 6u);
    const std::size_t at = static_cast<std::size_t>(3 * (end - 1));
    EXPECT_EQ(row[4], listed[at + static_cast<std::size_t>(force)]) << "row " << i;
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(row[6 + k], listed[at + k]) << "row " << i;
    // No combination of the listing shows a value beyond it.
    for (int other = 1; other <= 3; ++other) {
      const double v = std::strtod(forces_[{bar, other}][at + static_cast<std::size_t>(force)].c_str(), nullptr);
      const double governing = std::strtod(row[4].c_str(), nullptr);
      if (row[3] == "max") {
        EXPECT_LE(v, governing) << "row " << i;
      } else {
        EXPECT_GE(v, governing) << "row " << i;
      }
    }
  }

  // The text form holds the same rows, in 80 columns, and the structure's extremes are the
  // listing's texts too.
  BatchResult text = Records({"envelope", "PORT1.CBN", "--forces", "end"}, work_);
  ASSERT_EQ(text.exitCode, 0) << text.Describe() << text.stderrBytes;
  ASSERT_FALSE(text.stdoutBytes.empty());
  EXPECT_EQ(text.stdoutBytes.back(), '\f');
  std::size_t row = 1, extremes = 0;
  bool inStructure = false;
  for (const auto& page : ListingPages(text.stdoutBytes)) {
    for (const std::string& line : page) {
      EXPECT_LE(line.size(), 80u) << line;
      if (line == "       EXTREMOS DA ESTRUTURA ") inStructure = true;
      const std::vector<std::string> w = Words(line);
      if (!inStructure && w.size() == 7 && (w[2] == "max" || w[2] == "min")) {
        ASSERT_LT(row, rows.size());
        const std::vector<std::string> expected = {rows[row][1], rows[row][2], rows[row][3],
                                                   rows[row][5], rows[row][6], rows[row][7],
                                                   rows[row][8]};
        EXPECT_EQ(w, expected) << line;
        ++row;
      } else if (inStructure && w.size() == 6 && (w[1] == "max" || w[1] == "min")) {
        const int force = static_cast<int>(
            std::find(forceNames.begin(), forceNames.end(), w[0]) - forceNames.begin());
        const std::vector<std::string>& listed = forces_[{std::stoi(w[3]), std::stoi(w[5])}];
        ASSERT_EQ(listed.size(), 6u) << line;
        EXPECT_EQ(w[2], listed[static_cast<std::size_t>(3 * (std::stoi(w[4]) - 1) + force)]) << line;
        ++extremes;
      }
    }
  }
  EXPECT_EQ(row, rows.size());
  EXPECT_EQ(extremes, 6u);
  EXPECT_NE(text.stdoutBytes.find("extremidades das barras apenas"), std::string::npos);
}

/// The text of -x for the text of x: a sign taken off or put on. A zero's text may stand for
/// a small value of either sign, so it gives nothing to compare with ("").
std::string NegatedText(const std::string& text) {
  if (text == "0.0000" || text == "-0.0000") return "";
  return text[0] == '-' ? text.substr(1) : "-" + text;
}

// The default internal forces of the example: every value is the listing's text with the
// sign of its rule (end 1: N = -Fx1, V = Fy1, M = -Mz1; end 2: N = Fx2, V = -Fy2, M = Mz2),
// and no combination gives a value beyond an extreme.
TEST_F(EnvelopeOfTheExample, InternalForcesAreTheListingsForcesWithTheirRulesSigns) {
  BatchResult csv = Records({"envelope", "PORT1.CBN", "--format", "csv"}, work_);
  ASSERT_EQ(csv.exitCode, 0) << csv.Describe() << csv.stderrBytes;
  const std::vector<std::string> lines = Words(csv.stdoutBytes, '\n');
  ASSERT_EQ(lines.size(), 1u + 5 * 12);
  EXPECT_EQ(lines[0], "bar,end,force,kind,value,combination,N,V,M");
  const bool negated[2][3] = {{true, false, true}, {false, true, false}};
  auto shown = [&](int bar, int combination, int end, int force) {
    const std::string& text =
        forces_[{bar, combination}][static_cast<std::size_t>(3 * end + force)];
    return negated[end][force] ? NegatedText(text) : text;
  };
  const std::vector<std::string> names = {"N", "V", "M"};
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> w = Words(lines[i], ',');
    ASSERT_EQ(w.size(), 9u);
    const int bar = std::stoi(w[0]), end = std::stoi(w[1]) - 1, combination = std::stoi(w[5]);
    const int force = static_cast<int>(std::find(names.begin(), names.end(), w[2]) - names.begin());
    ASSERT_LT(force, 3) << lines[i];
    for (int k = 0; k < 3; ++k) {
      const std::string expected = shown(bar, combination, end, k);
      if (!expected.empty()) {
        EXPECT_EQ(w[6 + static_cast<std::size_t>(k)], expected) << lines[i];
      }
    }
    EXPECT_EQ(w[4], w[6 + static_cast<std::size_t>(force)]) << lines[i];
    const double governing = std::strtod(w[4].c_str(), nullptr);
    for (int other = 1; other <= 3; ++other) {
      const std::string& text =
          forces_[{bar, other}][static_cast<std::size_t>(3 * end + force)];
      const double v = (negated[end][force] ? -1 : 1) * std::strtod(text.c_str(), nullptr);
      if (w[3] == "max") {
        EXPECT_LE(v, governing) << lines[i];
      } else {
        EXPECT_GE(v, governing) << lines[i];
      }
    }
  }
}

TEST_F(EnvelopeOfTheExample, XlsxOpenedBackHoldsNumericCells) {
  BatchResult made = Records(
      {"envelope", "PORT1.CBN", "--format", "xlsx", "--output", "e.xlsx", "--forces", "end"}, work_);
  ASSERT_EQ(made.exitCode, 0) << made.Describe() << made.stderrBytes;
  const Cells cells = SheetCells(Unzipped(work_, "e.xlsx", "xl/worksheets/sheet1.xml"));
  BatchResult csv = Records({"envelope", "PORT1.CBN", "--format", "csv", "--forces", "end"}, work_);
  // The exact values, from the file's bytes.
  BatchResult hex = Records({"dump", "PORT1.CBN", "--combinations", "3", "--hex"}, work_);
  ASSERT_EQ(hex.exitCode, 0);
  std::map<std::pair<int, int>, std::vector<std::string>> bytes;
  for (const std::string& line : Words(hex.stdoutBytes, '\n')) {
    std::vector<std::string> w = Words(line, ',');
    if (w[0] == "bar") continue;
    bytes[{std::stoi(w[0]), std::stoi(w[1])}] = std::vector<std::string>(w.begin() + 2, w.end());
  }

  const std::vector<std::string> rows = Words(csv.stdoutBytes, '\n');
  ASSERT_EQ(rows.size(), 61u);
  const std::vector<std::string> forceNames = {"Fx", "Fy", "Mz"};
  for (int r = 2; r <= 61; ++r) {
    const std::vector<std::string> w = Words(rows[static_cast<std::size_t>(r - 1)], ',');
    for (const char* column : {"A", "B", "E", "F", "G", "H", "I"}) {
      const auto found = cells.find({r, column});
      ASSERT_NE(found, cells.end()) << column << r;
      EXPECT_EQ(found->second.first, "") << "a numeric cell " << column << r;
      ASSERT_EQ(found->second.second.substr(0, 3), "<v>") << column << r;
    }
    EXPECT_EQ((cells.at({r, "C"}).first), "inlineStr");
    EXPECT_EQ(CellNumber(cells, r, "A"), std::stod(w[0]));
    EXPECT_EQ(CellNumber(cells, r, "F"), std::stod(w[5]));
    const int bar = std::stoi(w[0]), end = std::stoi(w[1]), combination = std::stoi(w[5]);
    const std::vector<std::string>& raw = bytes[{bar, combination}];
    const int force = static_cast<int>(
        std::find(forceNames.begin(), forceNames.end(), w[2]) - forceNames.begin());
    for (int k = 0; k < 3; ++k) {
      const std::string& hexText = raw[static_cast<std::size_t>(3 * (end - 1) + k)];
      const double x = ExactOfBytes(ParseHexBytes(hexText).value());
      const char* column[] = {"G", "H", "I"};
      EXPECT_EQ(CellNumber(cells, r, column[k]), x) << column[k] << r;
      if (k == force) {
        EXPECT_EQ(CellNumber(cells, r, "E"), x) << r;
      }
    }
  }
  // To the standard output as well, and nothing left behind in the scratch directory.
  const std::string scratch = work_ + "/scratch";
  fs::create_directory(scratch);
  BatchOptions toStdout;
  toStdout.program = VORTAN_RECORDS_PATH;
  toStdout.args = {"envelope", "PORT1.CBN", "--format", "xlsx", "--output", "-"};
  toStdout.workingDirectory = work_;
  setenv("TMPDIR", scratch.c_str(), 1);
  BatchResult piped = RunBatch(toStdout);
  unsetenv("TMPDIR");
  ASSERT_EQ(piped.exitCode, 0) << piped.Describe() << piped.stderrBytes;
  EXPECT_EQ(piped.stdoutBytes.substr(0, 4), std::string("PK\x03\x04", 4));
  EXPECT_TRUE(fs::is_empty(scratch));
  // The structure's sheet and the 4-decimal format.
  EXPECT_NE(Unzipped(work_, "e.xlsx", "xl/styles.xml").find("formatCode=\"0.0000\""),
            std::string::npos);
  const std::string workbook = Unzipped(work_, "e.xlsx", "xl/workbook.xml");
  EXPECT_NE(workbook.find("name=\"envelope\""), std::string::npos);
  EXPECT_NE(workbook.find("name=\"structure\""), std::string::npos);
}

// The workbook with a legend: the CSV's rows and columns (group and formula too), columns as
// wide as their contents, the header frozen and filtered; and a workbook that cannot be
// written for want of files leaves nothing.
TEST_F(EnvelopeOfTheExample, WorkbookHasTheCsvsColumnsFittedUnderAFrozenFilteredHeader) {
  WriteFileBytes(work_ + "/legend.txt",
                 "# frames PORT1 PORT2; combined file PORT1.CBN\n"
                 "1 ELU 1.4*1.1 + 1.4*1.2\n2 ELS-QP 1*1.1 + 0.7*1.2 + 1.4*1.3\n"
                 "3 ELU 1.2*1.1 + 1.2*1.2 + 0.6*1.3 + 1.2*2.1 + 1*2.2\n");
  BatchResult csv = Records({"envelope", "PORT1.CBN", "--legend", "legend.txt", "--format", "csv"}, work_);
  ASSERT_EQ(csv.exitCode, 0) << csv.Describe() << csv.stderrBytes;
  BatchResult made = Records({"envelope", "PORT1.CBN", "--legend", "legend.txt", "--format", "xlsx",
                              "--output", "e.xlsx", "--units", "kN,m"},
                             work_);
  ASSERT_EQ(made.exitCode, 0) << made.Describe() << made.stderrBytes;
  const std::string xml = Unzipped(work_, "e.xlsx", "xl/worksheets/sheet1.xml");
  const Cells cells = SheetCells(xml);
  const std::vector<std::string> lines = Words(csv.stdoutBytes, '\n');
  ASSERT_EQ(lines.size(), 1u + 2 * 5 * 12) << "two groups of 5 bars";
  const std::vector<std::string> header = Words(lines[0], ',');
  const std::vector<std::string> labels = {"bar", "end", "force", "kind", "value", "combination",
                                           "N [kN]", "V [kN]", "M [kN.m]", "group", "formula"};
  ASSERT_EQ(header.size(), labels.size());
  std::vector<std::size_t> widest(labels.size(), 0);
  for (std::size_t r = 0; r < lines.size(); ++r) {
    const std::vector<std::string> w = Words(lines[r], ',');
    ASSERT_EQ(w.size(), labels.size()) << lines[r];
    for (std::size_t k = 0; k < w.size(); ++k) {
      const std::string column = ColumnLetters(static_cast<int>(k));
      const int row = static_cast<int>(r) + 1;
      if (r == 0) {
        EXPECT_EQ(CellText(cells, row, column), labels[k]);
        widest[k] = labels[k].size();
        continue;
      }
      widest[k] = std::max(widest[k], w[k].size());
      const bool number = k <= 1 || (k >= 4 && k <= 8);
      if (number) {
        // The cell holds the exact value, the CSV its 4 decimals.
        EXPECT_NEAR(CellNumber(cells, row, column), std::strtod(w[k].c_str(), nullptr), 0.00005)
            << column << row;
      } else {
        EXPECT_EQ(CellText(cells, row, column), w[k]) << column << row;
      }
    }
  }
  // Each column at least as wide as its widest text, and no more than two wider.
  for (std::size_t k = 0; k < labels.size(); ++k) {
    const std::string col = "<col min=\"" + std::to_string(k + 1) + "\" max=\"" + std::to_string(k + 1) +
                            "\" width=\"";
    const std::size_t at = xml.find(col);
    ASSERT_NE(at, std::string::npos) << col;
    const double width = std::strtod(xml.c_str() + at + col.size(), nullptr);
    EXPECT_GE(width, static_cast<double>(widest[k])) << labels[k];
    EXPECT_LE(width, static_cast<double>(widest[k]) + 3) << labels[k];
  }
  EXPECT_NE(xml.find("<pane ySplit=\"1\" topLeftCell=\"A2\" activePane=\"bottomLeft\" state=\"frozen\"/>"),
            std::string::npos);
  EXPECT_NE(xml.find("<autoFilter ref=\"A1:K121\"/>"), std::string::npos);
  EXPECT_NE(xml.find("<dimension ref=\"A1:K121\"/>"), std::string::npos);
  const std::string structure = Unzipped(work_, "e.xlsx", "xl/worksheets/sheet2.xml");
  EXPECT_NE(structure.find("state=\"frozen\""), std::string::npos);
  EXPECT_NE(structure.find("<autoFilter ref=\"A1:H13\"/>"), std::string::npos) << "6 extremes a group";

  // Too few files for the library's scratch files: one line, exit 1, nothing left. (16 and
  // not fewer: the sanitizers' run-time tests memory through a pipe of its own, and with no
  // file left to open takes every object for a bad one.)
  const std::string scratch = work_ + "/scratch";
  fs::create_directory(scratch);
  BatchOptions limited;
  limited.program = "/bin/sh";
  limited.args = {"-c", "ulimit -n 16 && TMPDIR=scratch exec \"$0\" envelope PORT1.CBN --format xlsx "
                        "--output f.xlsx",
                  VORTAN_RECORDS_PATH};
  limited.workingDirectory = work_;
  BatchResult failed = RunBatch(limited);
  EXPECT_EQ(failed.exitCode, 1) << failed.Describe();
  EXPECT_EQ(failed.stderrBytes, "vortan-records: cannot write the workbook (too many open files): f.xlsx\n");
  EXPECT_FALSE(fs::exists(work_ + "/f.xlsx"));
  EXPECT_TRUE(fs::is_empty(scratch));
}

// A combined result file made of values chosen so that two in three have sixteen digits that
// read back as another double: every numeric cell of both sheets holds the file's value
// itself.
TEST(EnvelopeXlsx, NumericCellsHoldTheFilesValuesExactly) {
  TempDir tmp{"envelope-exact"};
  constexpr int kBars = 6, kCombinations = 2;
  // (bar, combination) -> Fx Fy Mz at the first end, then at the second.
  std::map<std::pair<int, int>, std::vector<double>> values;
  std::string rows;
  std::uint64_t state = 7;
  for (int bar = 1; bar <= kBars; ++bar) {
    for (int combination = 1; combination <= kCombinations; ++combination) {
      rows += std::to_string(bar) + "," + std::to_string(combination);
      for (int slot = 0; slot < 6; ++slot) {
        // Fractions from a fixed sequence, magnitudes from about 1e-3 to 1e6, both signs.
        for (;;) {
          state = state * 6364136223846793005u + 1442695040888963407u;
          const std::uint64_t m = ((state >> 25) & ((std::uint64_t{1} << 39) - 1)) |
                                  (((state >> 19) & 1) << 39);
          Bytes b(6, '\0');
          b[0] = static_cast<char>(119 + (state >> 20) % 30);
          for (std::size_t i = 1; i <= 5; ++i) b[i] = static_cast<char>(m >> (8 * (i - 1)));
          const double v = ExactOfBytes(b);
          if (SixteenDigitsMisread(v) != (slot % 3 != 2)) continue;
          values[{bar, combination}].push_back(v);
          char hex[3];
          rows += ",";
          for (char c : b) {
            std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
            rows += hex;
          }
          break;
        }
      }
      rows += "\n";
    }
  }
  BatchOptions make;
  make.program = VORTAN_RECORDS_PATH;
  make.args = {"make", "X.CBN"};
  make.workingDirectory = tmp.path();
  make.stdinBytes = rows;
  BatchResult made = RunBatch(make);
  ASSERT_EQ(made.exitCode, 0) << made.Describe() << made.stderrBytes;
  BatchResult enveloped = Records(
      {"envelope", "X.CBN", "--combinations", "2", "--format", "xlsx", "--output", "x.xlsx",
       "--forces", "end"},
      tmp.path());
  ASSERT_EQ(enveloped.exitCode, 0) << enveloped.Describe() << enveloped.stderrBytes;

  const std::vector<std::string> forceNames = {"Fx", "Fy", "Mz"};
  auto forceOf = [&](const std::string& name) {
    return static_cast<std::size_t>(std::find(forceNames.begin(), forceNames.end(), name) -
                                    forceNames.begin());
  };
  int checked = 0, misread = 0;
  auto expectExact = [&](double got, double exact, const std::string& where) {
    EXPECT_EQ(got, exact) << where;
    ++checked;
    if (SixteenDigitsMisread(exact)) ++misread;
  };
  const Cells rowsSheet = SheetCells(Unzipped(tmp.path(), "x.xlsx", "xl/worksheets/sheet1.xml"));
  for (int r = 2; r <= 1 + kBars * 12; ++r) {
    const double bar = CellNumber(rowsSheet, r, "A"), end = CellNumber(rowsSheet, r, "B"),
                 combination = CellNumber(rowsSheet, r, "F");
    const std::size_t force = forceOf(CellText(rowsSheet, r, "C"));
    ASSERT_TRUE(bar >= 1 && bar <= kBars && (end == 1 || end == 2) && force < 3 &&
                (combination == 1 || combination == 2))
        << "row " << r;
    const std::vector<double>& v = values[{static_cast<int>(bar), static_cast<int>(combination)}];
    const std::size_t at = end == 1 ? 0 : 3;
    const char* columns[] = {"G", "H", "I"};
    for (std::size_t k = 0; k < 3; ++k)
      expectExact(CellNumber(rowsSheet, r, columns[k]), v[at + k], columns[k] + std::to_string(r));
    expectExact(CellNumber(rowsSheet, r, "E"), v[at + force], "E" + std::to_string(r));
  }
  const Cells structure = SheetCells(Unzipped(tmp.path(), "x.xlsx", "xl/worksheets/sheet2.xml"));
  for (int r = 2; r <= 7; ++r) {
    const double bar = CellNumber(structure, r, "D"), end = CellNumber(structure, r, "E"),
                 combination = CellNumber(structure, r, "F");
    const std::size_t force = forceOf(CellText(structure, r, "A"));
    ASSERT_TRUE(bar >= 1 && bar <= kBars && (end == 1 || end == 2) && force < 3 &&
                (combination == 1 || combination == 2))
        << "structure row " << r;
    expectExact(CellNumber(structure, r, "C"),
                values[{static_cast<int>(bar), static_cast<int>(combination)}]
                      [(end == 1 ? 0 : 3) + force],
                "structure C" + std::to_string(r));
  }
  EXPECT_EQ(checked, kBars * 12 * 4 + 6);
  // Most of the values checked are those whose sixteen digits read back as another double.
  EXPECT_GT(misread, checked / 2);
}

}  // namespace
}  // namespace e2e
