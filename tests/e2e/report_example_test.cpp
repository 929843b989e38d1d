// vortan-report on the README's example: the shed's rules through vortan-factors, its two
// runs through vortan-comb, and the report of both combined files with their legends read
// back with poppler: every load-case name, every formula and every envelope value (in the
// CSV's order) in the text, the fonts embedded, A4 pages and the title, and a chart drawn.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "e2e/batch_run.h"
#include "e2e/case_runner.h"
#include "report/poppler.h"
#include "support/tool_run.h"

namespace e2e {
namespace {

// The report of many pages may take longer than a run's usual time limit.
BatchResult Tool(const std::string& program, std::vector<std::string> args,
                 const std::string& dir, const std::string& input = "") {
  return RunTool(program, std::move(args), dir, input, 60000);
}

std::string Output(const std::string& command) {
  return vortan::testing::CommandOutput(command);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

/// Every run of blanks and line ends as one blank: a text wrapped over lines reads as one.
std::string Collapsed(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\f' || c == '\t';
    if (blank && !out.empty() && out.back() == ' ') continue;
    out += blank ? ' ' : c;
  }
  return out;
}

/// The load-case names of a frame data file: after the optional marker and title, the code,
/// the frame, four counts (the third the number of cases), then one name a line.
std::vector<std::string> CaseNames(const std::string& dat) {
  std::vector<std::string> lines = Lines(dat);
  std::size_t at = !lines.empty() && lines[0] == "KOLT3" ? 2 : 0;
  const int count = std::atoi(lines.at(at + 4).c_str());
  std::vector<std::string> names;
  for (int k = 0; k < count; ++k) {
    std::string name = lines.at(at + 6 + static_cast<std::size_t>(k));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    names.push_back(name);
  }
  return names;
}

class ReportOfTheExample : public ::testing::Test {
 protected:
  void SetUp() override {
    CopyExample(tmp_.path() + "/examples");
    dir_ = tmp_.path() + "/examples";
    BatchResult made = Tool(VORTAN_FACTORS_PATH,
                            {"rules.txt", "--dir", "work", "--keys", "keys-f.txt", "--legend",
                             "legend.txt"},
                            dir_);
    ASSERT_EQ(made.exitCode, 0) << made.stderrBytes;
    for (const char* run : {"1", "2"}) {
      const std::string keys =
          ReadFileBytes(dir_ + (run[0] == '1' ? "/keys-f.txt" : "/keys-f-2.txt")).value_or("");
      BatchResult r = Tool(VORTAN_COMB_PATH, {"--name", std::string("PORT1-") + run}, dir_, keys);
      ASSERT_EQ(r.exitCode, 0) << r.Describe();
    }
    files_ = {"work/PORT1-1.CBN", "work/PORT1-2.CBN", "--legend", "legend.txt", "--legend",
              "legend-2.txt"};
  }

  BatchResult Report(std::vector<std::string> more, const std::string& pdf) {
    std::vector<std::string> args = files_;
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("--output");
    args.push_back(pdf);
    return Tool(VORTAN_REPORT_PATH, args, dir_);
  }

  TempDir tmp_{"report-example"};
  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(ReportOfTheExample, TheTextHoldsEveryNameFormulaAndValueInOrder) {
  BatchResult report = Report({}, "report.pdf");
  ASSERT_EQ(report.exitCode, 0) << report.stderrBytes;
  EXPECT_EQ(report.stderrBytes, "");
  const std::string pdf = dir_ + "/report.pdf";
  const std::string text = Output("pdftotext -layout '" + pdf + "' -");
  ASSERT_FALSE(text.empty()) << "pdftotext (poppler-utils) is needed";
  const std::string collapsed = Collapsed(text);

  for (const char* dat : {"/work/PORT1.DAT", "/work/PORT2.DAT"})
    for (const std::string& name : CaseNames(ReadFileBytes(dir_ + dat).value_or(""))) {
      ASSERT_FALSE(name.empty());
      EXPECT_NE(text.find(name), std::string::npos) << name;
    }
  int formulas = 0;
  for (const char* legend : {"/legend.txt", "/legend-2.txt"})
    for (const std::string& line : Lines(ReadFileBytes(dir_ + legend).value_or(""))) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream words(line);
      std::string number, group, formula;
      words >> number >> group;
      std::getline(words, formula);
      formula = formula.substr(formula.find_first_not_of(' '));
      ++formulas;
      EXPECT_NE(collapsed.find(" " + formula + " "), std::string::npos) << formula;
    }
  EXPECT_EQ(formulas, 70);

  std::vector<std::string> csvArgs = files_;
  csvArgs.insert(csvArgs.begin(), "envelope");
  csvArgs.insert(csvArgs.end(), {"--format", "csv"});
  BatchResult csv = Tool(VORTAN_RECORDS_PATH, csvArgs, dir_);
  ASSERT_EQ(csv.exitCode, 0) << csv.stderrBytes;
  const std::vector<std::string> rows = Lines(csv.stdoutBytes);
  ASSERT_EQ(rows[0].substr(0, 26), "bar,end,force,kind,value,c");
  ASSERT_EQ(rows.size(), 1u + 2 * 5 * 12) << "two states, five bars";
  std::size_t at = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    std::string value = rows[i];
    for (int field = 0; field < 4; ++field) value = value.substr(value.find(',') + 1);
    value = value.substr(0, value.find(','));
    // The value as a word of its own, after the one before it.
    const std::size_t found = collapsed.find(" " + value + " ", at);
    ASSERT_NE(found, std::string::npos) << "row " << i << ": " << rows[i];
    at = found + value.size();
  }

  const std::string fonts = Output("pdffonts '" + pdf + "'");
  const std::vector<std::string> fontLines = Lines(fonts);
  ASSERT_GT(fontLines.size(), 2u) << fonts;
  for (std::size_t i = 2; i < fontLines.size(); ++i) {
    std::istringstream words(fontLines[i].substr(fontLines[i].find(' ')));
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    ASSERT_GE(w.size(), 5u) << fontLines[i];
    EXPECT_EQ(w[w.size() - 5], "yes") << "not embedded: " << fontLines[i];
  }
  const std::string info = Output("pdfinfo '" + pdf + "'");
  EXPECT_NE(info.find("Title:           GALPAO INDUSTRIAL - EXEMPLO\n"), std::string::npos) << info;
  EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
  EXPECT_NE(info.find("Creator:         vortan-report"), std::string::npos) << info;
}

/// The pixels of a page drawn by pdftoppm as a PPM picture.
struct Picture {
  int width = 0, height = 0;
  std::string rgb;
  const unsigned char* at(int x, int y) const {
    return reinterpret_cast<const unsigned char*>(rgb.data()) + 3 * (y * width + x);
  }
};

Picture Page(const std::string& pdf, int page, int dpi) {
  Picture p;
  const std::string ppm = Output("pdftoppm -r " + std::to_string(dpi) + " -f " +
                                 std::to_string(page) + " -l " + std::to_string(page) + " '" +
                                 pdf + "'");
  std::istringstream in(ppm);
  std::string magic;
  int depth = 0;
  in >> magic >> p.width >> p.height >> depth;
  in.get();
  if (magic != "P6") return {};
  p.rgb = ppm.substr(static_cast<std::size_t>(in.tellg()));
  return p;
}

TEST_F(ReportOfTheExample, AChartPageHasItsLinesInsideItsBox) {
  BatchResult report = Report({"--lang", "en"}, "report-en.pdf");
  ASSERT_EQ(report.exitCode, 0) << report.stderrBytes;
  const std::string pdf = dir_ + "/report-en.pdf";
  int chartPage = 0;
  for (int page = 1; page < 40 && chartPage == 0; ++page) {
    const std::string text = Output("pdftotext -f " + std::to_string(page) + " -l " +
                                    std::to_string(page) + " '" + pdf + "' - 2>/dev/null");
    if (text.empty()) break;
    if (text.find("Chart - Envelope") != std::string::npos) chartPage = page;
    if (page == 1) {
      EXPECT_NE(text.find("DESIGN REPORT"), std::string::npos) << text;
    }
    EXPECT_NE(text.find("page " + std::to_string(page) + " of "), std::string::npos) << text;
  }
  ASSERT_GT(chartPage, 0);
  const Picture p = Page(pdf, chartPage, 72);
  ASSERT_GT(p.width, 0);
  // Blue pixels (the maxima) and red ones (the minima), each with the box's black sides to
  // its left and right on its row.
  int blue = 0, red = 0, outside = 0;
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) {
      const unsigned char* c = p.at(x, y);
      const bool isBlue = c[2] > 150 && c[0] < 90 && c[1] < 140;
      const bool isRed = c[0] > 150 && c[1] < 90 && c[2] < 90;
      if (!isBlue && !isRed) continue;
      bool left = false, right = false;
      for (int k = x - 1; k >= 0 && !left; --k) left = p.at(k, y)[0] < 60 && p.at(k, y)[1] < 60 && p.at(k, y)[2] < 60;
      for (int k = x + 1; k < p.width && !right; ++k) right = p.at(k, y)[0] < 60 && p.at(k, y)[1] < 60 && p.at(k, y)[2] < 60;
      if (!left || !right) ++outside;
      (isBlue ? blue : red) += 1;
    }
  EXPECT_GT(blue, 200);
  EXPECT_GT(red, 200);
  // The key of the two lines is inside the box too; nothing coloured lies outside it.
  EXPECT_EQ(outside, 0);
}

TEST_F(ReportOfTheExample, TheSameReportTwiceUnderOneDateIsByteIdentical) {
  setenv("SOURCE_DATE_EPOCH", "1798761600", 1);
  BatchResult a = Report({}, "a.pdf");
  BatchResult b = Report({}, "b.pdf");
  unsetenv("SOURCE_DATE_EPOCH");
  ASSERT_EQ(a.exitCode, 0) << a.stderrBytes;
  ASSERT_EQ(b.exitCode, 0) << b.stderrBytes;
  const auto first = ReadFileBytes(dir_ + "/a.pdf"), second = ReadFileBytes(dir_ + "/b.pdf");
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(*first == *second) << "the two reports differ";
  const std::string info = Output("pdfinfo -isodates '" + dir_ + "/a.pdf'");
  EXPECT_NE(info.find("CreationDate:    2027-01-01T00:00:00Z"), std::string::npos) << info;
  EXPECT_NE(Output("pdftotext '" + dir_ + "/a.pdf' -").find("01/01/2027"), std::string::npos);
}

// A frame data file that ends after its counts names no load case, and one that is missing
// gives none: the report is made, its load cases named by number, and standard error says so
// for the missing one.
TEST_F(ReportOfTheExample, LoadCasesWithoutNamesAreNamedByNumber) {
  std::string dat = ReadFileBytes(dir_ + "/work/PORT2.DAT").value_or("");
  const std::size_t names = dat.find("TEMPERATURA");
  ASSERT_NE(names, std::string::npos);
  WriteFileBytes(dir_ + "/work/PORT2.DAT", dat.substr(0, names));
  BatchResult r = Report({}, "nameless.pdf");
  ASSERT_EQ(r.exitCode, 0) << r.stderrBytes;
  EXPECT_EQ(r.stderrBytes, "");
  std::string text = Output("pdftotext -layout '" + dir_ + "/nameless.pdf' -");
  EXPECT_EQ(text.find("TEMPERATURA"), std::string::npos);
  EXPECT_NE(text.find("PESO PROPRIO"), std::string::npos) << "the other frame's names stay";
  for (const char* number : {"2.1", "2.2"}) {
    const std::size_t row = text.find(std::string("       ") + number + " -");
    EXPECT_NE(row, std::string::npos) << number << "\n" << text.substr(0, 4000);
  }

  ASSERT_EQ(std::remove((dir_ + "/work/PORT2.DAT").c_str()), 0);
  r = Report({}, "missing.pdf");
  ASSERT_EQ(r.exitCode, 0) << r.stderrBytes;
  EXPECT_EQ(r.stderrBytes,
            "vortan-report: no frame data file PORT2.DAT; its load cases are named by number: "
            "work\n");
  text = Output("pdftotext -layout '" + dir_ + "/missing.pdf' -");
  EXPECT_NE(text.find("2.2"), std::string::npos);
  EXPECT_NE(text.find("PESO PROPRIO"), std::string::npos);
}

// With --rules, the basis of design gives the rules file as it is, and the governing
// combinations the extremes the combined files miss against the code's exact envelope: none
// for the runs of vortan-factors' own enumeration, those of a run made with accompanying all.
TEST_F(ReportOfTheExample, WithTheRulesTheExtremesMissedAgainstTheCodeAreListed) {
  BatchResult r = Report({"--rules", "rules.txt", "--dir", "work"}, "code.pdf");
  ASSERT_EQ(r.exitCode, 0) << r.stderrBytes;
  EXPECT_EQ(r.stderrBytes, "");
  std::string text = Output("pdftotext -layout '" + dir_ + "/code.pdf' -");
  const std::string rules = ReadFileBytes(dir_ + "/rules.txt").value_or("");
  EXPECT_NE(text.find("0 of 120 extremes below the code's envelope"), std::string::npos);
  // The factors of the rules' cases with their sources, every value with a decimal point.
  const std::string collapsed = Collapsed(text);
  for (const char* factor : {"gamma G-indirect 1.2 ABNT NBR 8681:2003, Tabela 3",
                             "gamma G-indirect-fav 0.0 ABNT NBR 8681:2003, Tabela 3",
                             "psi0 wind 0.6 ABNT NBR 8681:2003, Tabela 6"})
    EXPECT_NE(collapsed.find(factor), std::string::npos) << factor;
  EXPECT_EQ(collapsed.find("psi0 snow"), std::string::npos) << "no case of snow";
  // A set line replaces the table's value and is named as the source.
  const std::size_t setLine = Lines(rules).size() + 1;
  WriteFileBytes(dir_ + "/set.rules", rules + "set psi0 wind 0.7\n");
  r = Report({"--rules", "set.rules", "--dir", "work"}, "set.pdf");
  ASSERT_EQ(r.exitCode, 0) << r.stderrBytes;
  EXPECT_NE(Collapsed(Output("pdftotext -layout '" + dir_ + "/set.pdf' -"))
                .find("psi0 wind 0.7 set, line " + std::to_string(setLine) + " (ABNT"),
            std::string::npos);
  for (const std::string& line : Lines(rules)) {
    if (!line.empty()) {
      EXPECT_NE(text.find(line), std::string::npos) << line;
    }
  }

  std::string all = rules;
  all.insert(all.find("\ncode ") + 1 + std::string("code nbr8681\n").size(), "accompanying all\n");
  WriteFileBytes(dir_ + "/all.rules", all);
  ASSERT_EQ(Tool(VORTAN_FACTORS_PATH,
                 {"all.rules", "--dir", "work", "--keys", "all.keys", "--legend", "all.legend"},
                 dir_).exitCode, 0);
  ASSERT_EQ(Tool(VORTAN_COMB_PATH, {}, dir_, ReadFileBytes(dir_ + "/all.keys").value_or(""))
                .exitCode, 0);
  r = Tool(VORTAN_REPORT_PATH,
           {"work/PORT1.CBN", "--legend", "all.legend", "--rules", "rules.txt", "--dir", "work",
            "--output", "all.pdf"},
           dir_);
  ASSERT_EQ(r.exitCode, 0) << r.stderrBytes;
  text = Collapsed(Output("pdftotext -layout '" + dir_ + "/all.pdf' -"));
  BatchResult compare = Tool(VORTAN_RECORDS_PATH,
                             {"envelope", "--rules", "rules.txt", "--dir", "work", "--compare",
                              "work/PORT1.CBN", "--legend", "all.legend", "--format", "csv"},
                             dir_);
  ASSERT_EQ(compare.exitCode, 0) << compare.stderrBytes;
  const std::string summary = compare.stderrBytes.substr(std::string("vortan-records: ").size());
  EXPECT_NE(text.find(summary.substr(0, summary.size() - 1)), std::string::npos) << summary;
  const std::vector<std::string> rows = Lines(compare.stdoutBytes);
  ASSERT_GT(rows.size(), 1u);
  std::size_t at = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    // state, bar, end, force, kind, files' value: found in the report in the CSV's order.
    std::istringstream fields(rows[i]);
    std::vector<std::string> f;
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    const std::string head = f[0] + " " + f[1] + " " + f[2] + " " + f[3] + " " + f[4] + " " + f[5];
    const std::size_t found = text.find(head, at);
    ASSERT_NE(found, std::string::npos) << rows[i];
    at = found + head.size();
  }
}

// Bad input writes nothing: a legend of other rules (its factors disagree with the listing),
// and a frame data file whose bar count is not the combined file's.
TEST_F(ReportOfTheExample, BadInputWritesNothing) {
  std::string legend = ReadFileBytes(dir_ + "/legend-2.txt").value_or("");
  const std::size_t at = legend.find("0.4*1.2");
  ASSERT_NE(at, std::string::npos);
  WriteFileBytes(dir_ + "/other.txt", legend.replace(at, 7, "0.5*1.2"));
  BatchResult r = Tool(VORTAN_REPORT_PATH,
                       {"work/PORT1-1.CBN", "work/PORT1-2.CBN", "--legend", "legend.txt",
                        "--legend", "other.txt", "--output", "bad.pdf"},
                       dir_);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.stderrBytes.find("vortan-report: line "), std::string::npos) << r.stderrBytes;
  EXPECT_NE(r.stderrBytes.find(": other.txt\n"), std::string::npos) << r.stderrBytes;
  EXPECT_FALSE(ReadFileBytes(dir_ + "/bad.pdf").has_value());

  std::string dat = ReadFileBytes(dir_ + "/work/PORT2.DAT").value_or("");
  const std::size_t bars = dat.find("\r\n5\r\n");
  ASSERT_NE(bars, std::string::npos);
  WriteFileBytes(dir_ + "/work/PORT2.DAT", dat.replace(bars, 5, "\r\n6\r\n"));
  r = Report({}, "bad.pdf");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.stderrBytes.find("6 bars"), std::string::npos) << r.stderrBytes;
  EXPECT_FALSE(ReadFileBytes(dir_ + "/bad.pdf").has_value());
  WriteFileBytes(dir_ + "/work/PORT2.DAT", dat.replace(bars, 5, "\r\n5\r\n"));

  // An output that cannot be made, and rules that name a frame the directory lacks.
  r = Report({}, "no/such/dir/report.pdf");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.stderrBytes.find("vortan-report: cannot create"), std::string::npos)
      << r.stderrBytes;
  std::string rules = ReadFileBytes(dir_ + "/rules.txt").value_or("");
  rules.replace(rules.find("frame PORT2"), 11, "frame PORT9");
  WriteFileBytes(dir_ + "/bad.rules", rules);
  r = Report({"--rules", "bad.rules", "--dir", "work"}, "bad.pdf");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.stderrBytes.find("PORT9"), std::string::npos) << r.stderrBytes;
  EXPECT_NE(r.stderrBytes.find(": bad.rules\n"), std::string::npos) << r.stderrBytes;
  EXPECT_FALSE(ReadFileBytes(dir_ + "/bad.pdf").has_value());
}


// A report of many pages is drawn in parts kept in scratch files in TMPDIR until they are
// joined. None is left there, and no output is made, when the report fails before it is
// written, when the join's output cannot be written, or when a signal ends it while it
// draws; a TMPDIR that cannot take one is an error naming it.
/// TMPDIR as it was when the guard was made, put back when it goes, however the test ends.
class TmpDirGuard {
 public:
  TmpDirGuard() {
    const char* value = std::getenv("TMPDIR");
    had_ = value != nullptr;
    if (had_) value_ = value;
  }
  ~TmpDirGuard() {
    if (had_)
      setenv("TMPDIR", value_.c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  TmpDirGuard(const TmpDirGuard&) = delete;
  TmpDirGuard& operator=(const TmpDirGuard&) = delete;

 private:
  bool had_ = false;
  std::string value_;
};

TEST(ReportInParts, LeavesNoScratchFileWhenItFailsOrIsEnded) {
  namespace fs = std::filesystem;
  constexpr int kBars = 8000;
  TempDir tmp("report-parts");
  const std::string root = tmp.path();
  WriteConfig(root, false);
  ASSERT_TRUE(WriteFileBytes(root + "/work/BIG.DAT", DataFile(kBars, 8)));
  ASSERT_TRUE(WriteFileBytes(root + "/work/BIG.F3F", ResultFile(kBars)));
  std::string keys = "\r1\r10\rsBIG\r";
  for (int c = 1; c <= 10; ++c) {  // combination c: the factor c for every load case
    for (int l = 1; l <= 8; ++l) keys += std::to_string(c) + "\r";
    keys += "s";
  }
  BatchResult made = Tool(VORTAN_COMB_PATH, {}, root, keys);
  ASSERT_EQ(made.exitCode, 0) << made.Describe();
  const std::string scratch = root + "/scratch", work = root + "/work";
  fs::create_directory(scratch);
  std::vector<std::string> args = {"BIG.CBN", "--frames", "BIG", "--output", "/dev/full"};
  auto left = [&] {
    std::string names;
    for (const std::string& dir : {scratch, work})
      for (const auto& entry : fs::directory_iterator(dir))
        if (dir == scratch || entry.path().filename().string().rfind(".vortan", 0) == 0)
          names += entry.path().string() + "\n";
    return names;
  };

  const TmpDirGuard keepTmpDir;
  setenv("TMPDIR", scratch.c_str(), 1);
  // Drawn in parts and joined, twice under one date: the same bytes.
  setenv("SOURCE_DATE_EPOCH", "1798761600", 1);
  BatchResult once =
      Tool(VORTAN_REPORT_PATH, {"BIG.CBN", "--frames", "BIG", "--output", "once.pdf"}, work);
  BatchResult twice =
      Tool(VORTAN_REPORT_PATH, {"BIG.CBN", "--frames", "BIG", "--output", "twice.pdf"}, work);
  unsetenv("SOURCE_DATE_EPOCH");
  ASSERT_EQ(once.exitCode, 0) << once.Describe();
  ASSERT_EQ(twice.exitCode, 0) << twice.Describe();
  const auto first = ReadFileBytes(work + "/once.pdf"), second = ReadFileBytes(work + "/twice.pdf");
  ASSERT_TRUE(first && second);
  EXPECT_GT(first->size(), 100000u);
  EXPECT_TRUE(*first == *second) << "two reports drawn in parts differ";
  fs::remove(work + "/once.pdf");
  fs::remove(work + "/twice.pdf");
  EXPECT_EQ(left(), "");
  // Ended by a signal while it draws: caught once it holds a file in TMPDIR (one of the
  // parts'; it has no name there).
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(work.c_str()) != 0) _exit(126);
    execl(VORTAN_REPORT_PATH, "vortan-report", "BIG.CBN", "--frames", "BIG", "--output",
          "ended.pdf", static_cast<char*>(nullptr));
    _exit(127);
  }
  bool holds = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!holds && std::chrono::steady_clock::now() < until) {
    std::error_code error;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
      const std::string to = fs::read_symlink(fd.path(), error).string();
      holds = holds || to.rfind(scratch + "/", 0) == 0;
    }
    if (!holds) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(holds) << "the report kept no part in a file in TMPDIR";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  EXPECT_FALSE(fs::exists(work + "/ended.pdf"));
  EXPECT_EQ(left(), "");

  // The joined document's output cannot be written.
  BatchResult r = Tool(VORTAN_REPORT_PATH, args, work);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.stderrBytes, "vortan-report: cannot write (no space left on device): /dev/full\n");
  EXPECT_EQ(left(), "");

  // A TMPDIR that does not exist.
  setenv("TMPDIR", (root + "/none").c_str(), 1);
  args.back() = "none.pdf";
  r = Tool(VORTAN_REPORT_PATH, args, work);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.stderrBytes, "vortan-report: cannot create a scratch file in (no such file or "
                           "directory): " + root + "/none\n");
  EXPECT_FALSE(fs::exists(work + "/none.pdf"));
  EXPECT_EQ(left(), "");
}

}  // namespace
}  // namespace e2e
