// vortan-listing on the example run's listing: the PDF's pages, fonts, text and positions
// against the command's own text output and the printer's geometry, and the bad inputs.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <tuple>

#include "e2e/batch_run.h"
#include "e2e/case_runner.h"
#include "listing/listing_parser.h"
#include "listing/text_renderer.h"

namespace fs = std::filesystem;

namespace e2e {
namespace {

// The source tree's own examples, from which keys.txt is read; the programs run in scratch
// directories instead, so their output never lands here.
const std::string kExamples = SourceDir() + "/examples";
// Ten millimetres in PDF points, 10 * 72 / 25.4 = 28.35.
constexpr double kMargin = 10 * 72 / 25.4;

// Returns the first executable match in three fixed directories, without consulting PATH. An empty
// string means the tool was found in none of them, which the fixture's SetUp turns into a failure.
std::string Tool(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    std::string path = std::string(dir) + "/" + name;
    if (access(path.c_str(), X_OK) == 0) return path;
  }
  return "";
}

BatchResult RunTool(const std::string& program, const std::vector<std::string>& args,
                const std::string& dir) {
  BatchOptions options;
  options.program = program;
  options.args = args;
  options.workingDirectory = dir;
  options.timeoutMs = 60000;
  return RunBatch(options);
}

/// The page count pdfinfo reports; -1 when it reports none.
long long PdfPages(const std::string& pdfinfo) {
  std::smatch m;
  // The pattern needs a newline on both sides, so only a whole "Pages:" line counts. A page count
  // is never negative, so the -1 cannot equal an expected count.
  if (!std::regex_search(pdfinfo, m, std::regex(R"(\nPages:\s+([0-9]+)\n)"))) return -1;
  return std::stoll(m[1]);
}

// A final newline adds no empty line, while blank lines inside the text are kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Splits at lines that consist of a form feed alone: "a\n\f\nb\n" gives "a\n" and "b\n". The
// result starts with one page, so even an empty text yields one empty page, a case SheetsOf has to
// handle itself.
std::vector<std::string> SplitPages(const std::string& text) {
  std::vector<std::string> pages(1);
  for (const std::string& line : SplitLines(text)) {
    if (line == "\f") {
      pages.emplace_back();
    } else {
      pages.back() += line + "\n";
    }
  }
  return pages;
}

// Only spaces count as blank here, so a line holding a form feed is kept.
std::vector<std::string> NonEmpty(const std::vector<std::string>& lines) {
  std::vector<std::string> kept;
  for (const std::string& line : lines)
    if (line.find_first_not_of(' ') != std::string::npos) kept.push_back(line);
  return kept;
}

// Drops leading and trailing spaces and reduces each inner run to one: "  A   B " becomes "A B".
std::string Collapsed(const std::string& line) {
  std::string out;
  for (char c : line)
    if (c != ' ' || (!out.empty() && out.back() != ' ')) out += c;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string RightTrimmed(std::string line) {
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

/// The example run's listing, made by the program itself in a scratch copy of examples/.
class ListingOfTheExample : public ::testing::Test {
 protected:
  // Runs once for the whole suite, so the tests share one listing and one work directory; each
  // test must give its output files names of its own.
  static void SetUpTestSuite() {
    tmp_ = new TempDir("listing");
    CopyExample(tmp_->path() + "/examples");
    work_ = tmp_->path() + "/examples/work";
    BatchOptions run;
    run.program = VORTAN_COMB_PATH;
    run.workingDirectory = tmp_->path() + "/examples";
    run.stdinBytes = ReadFileBytes(kExamples + "/keys.txt").value_or("");
    // The result is only stored here; SetUp checks the exit code before each test.
    comb_ = RunBatch(run);
  }
  static void TearDownTestSuite() {
    delete tmp_;
    tmp_ = nullptr;
  }
  // A fatal failure here makes GoogleTest skip the test body, so no test runs against a listing
  // that was not made or with a tool that is absent.
  void SetUp() override {
    ASSERT_EQ(comb_.exitCode, 0) << comb_.Describe();
    for (const char* tool : {"pdfinfo", "pdffonts", "pdftotext"})
      ASSERT_FALSE(Tool(tool).empty()) << tool << " is missing: run scripts/install-deps";
  }

  static TempDir* tmp_;
  static std::string work_;
  static BatchResult comb_;
};

TempDir* ListingOfTheExample::tmp_ = nullptr;
std::string ListingOfTheExample::work_;
BatchResult ListingOfTheExample::comb_;

TEST_F(ListingOfTheExample, PdfPagesFontsTextAndPositionsAreThoseOfThePrintedListing) {
  // The name in another case, as a user may type it.
  BatchResult r = RunTool(VORTAN_LISTING_PATH, {"port1.cmb", "--pdf", "P.pdf", "--text", "P.txt"},
                      work_);
  ASSERT_EQ(r.exitCode, 0) << r.Describe() << r.stderrBytes;
  EXPECT_EQ(r.stderrBytes, "");
  std::string text = ReadFileBytes(work_ + "/P.txt").value_or("");
  std::string cmb = ReadFileBytes(work_ + "/PORT1.CMB").value_or("");
  std::vector<std::string> pages = SplitPages(text);
  // The parser's cells, indexed by page, line and column, supply what the plain text lacks, such
  // as which cells are double width. The size check below lets one index serve both pages and
  // cells.
  auto cells = vortan::listing::ParseListing(cmb);
  ASSERT_EQ(pages.size(), cells.size());
  ASSERT_GE(pages.size(), 3u);

  // As many PDF pages as listing pages (form feeds in the file, the final one making none).
  std::size_t formFeeds = std::count(cmb.begin(), cmb.end(), '\f');
  EXPECT_EQ(pages.size(), formFeeds) << "the listing ends in a form feed";
  BatchResult info = RunTool(Tool("pdfinfo"), {"P.pdf"}, work_);
  EXPECT_EQ(PdfPages(info.stdoutBytes), static_cast<long long>(pages.size())) << info.stdoutBytes;
  EXPECT_NE(info.stdoutBytes.find("595.276 x 841.89 pts (A4)"), std::string::npos);

  // Regular and bold faces, both embedded as subsets.
  BatchResult fonts = RunTool(Tool("pdffonts"), {"P.pdf"}, work_);
  // The plus sign ends the tag that marks a subset font's name. Two columns are skipped, and the
  // three "yes" columns are embedded, subset and Unicode map. Group 2 takes part in the match only
  // for a bold face, which picks the counter below.
  std::regex embedded(R"(\+(LiberationMono|DejaVuSansMono)(-Bold)?\s+\S+\s+\S+\s+yes\s+yes\s+yes)");
  int regular = 0, bold = 0;
  for (const std::string& line : SplitLines(fonts.stdoutBytes)) {
    std::smatch m;
    if (std::regex_search(line, m, embedded)) ++(m[2].matched ? bold : regular);
  }
  EXPECT_EQ(regular, 1) << fonts.stdoutBytes;
  EXPECT_EQ(bold, 1) << fonts.stdoutBytes;

  // The printer's geometry, from first principles: A4 less two margins of 10 mm across the
  // longest line (the caption with a three-digit year, 81 columns, does not fit at 10 cpi).
  std::size_t longest = 0;
  for (const auto& page : cells)
    for (const auto& line : page)
      longest = std::max<std::size_t>(longest, vortan::listing::ColumnsOf(line));
  EXPECT_EQ(longest, 81u);
  // 7.2 points is 10 characters per inch. At that pitch 81 columns need 583.2 points, but only
  // 595.28 - 56.69 = 538.58 are free, so the pitch becomes 538.58 / 81 = 6.649.
  const double pitch = std::min(7.2, (210 * 72 / 25.4 - 2 * kMargin) / static_cast<double>(longest));
  char pitchText[32];
  std::snprintf(pitchText, sizeof pitchText, "%.6f", pitch);
  // The margin as pdftotext shows it, in whole columns of blanks: 28.35 / 6.649 = 4.26, rounded to
  // 4.
  const std::size_t marginColumns = static_cast<std::size_t>(std::lround(kMargin / pitch));

  // The pattern itself contains a parenthesis followed by a quote, which would end a plain raw
  // string, hence the "re" delimiter. The groups are left edge, top edge and text.
  std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)"[^>]*>([^<]*)</word>)re");
  for (std::size_t p = 0; p < pages.size(); ++p) {
    SCOPED_TRACE("page " + std::to_string(p + 1));
    std::string number = std::to_string(p + 1);
    std::vector<std::string> expected = NonEmpty(SplitLines(pages[p]));
    // One flag for each non-blank line, kept parallel to expected, so that wide[i] describes
    // expected[i].
    std::vector<bool> wide;
    for (const auto& line : cells[p]) {
      bool blank = true, anyWide = false;
      for (const auto& cell : line) {
        // A space whose second is not zero still counts as printed, so its line is not blank.
        blank = blank && cell.first == U' ' && cell.second == 0;
        anyWide = anyWide || cell.wide;
      }
      if (!blank) wide.push_back(anyWide);
    }
    // Both lists are indexed together below, so a difference in length must stop the test here.
    ASSERT_EQ(wide.size(), expected.size());

    // The text poppler reads at the printer's pitch, margin removed, line for line.
    BatchResult layout = RunTool(Tool("pdftotext"), {"-layout", "-fixed", pitchText, "-f", number,
                                                 "-l", number, "P.pdf", "-"},
                             work_);
    std::vector<std::string> got = NonEmpty(SplitLines(layout.stdoutBytes));
    // pdftotext ends a page with a form feed, which NonEmpty keeps as a last line of its own.
    if (!got.empty() && got.back() == "\f") got.pop_back();
    ASSERT_EQ(got.size(), expected.size()) << layout.stdoutBytes;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      std::string line = RightTrimmed(got[i]);
      // A double-width line takes two columns a character, so its spacing at the normal pitch
      // differs from the text's; only the words and their order are compared.
      if (wide[i]) {
        EXPECT_EQ(Collapsed(line), Collapsed(expected[i]));
      } else {
        // The substr below throws if the line is shorter than the margin.
        ASSERT_GE(line.size(), marginColumns) << line;
        EXPECT_EQ(line.find_first_not_of(' '), std::min(line.size(), marginColumns +
                                                     expected[i].find_first_not_of(' ')));
        EXPECT_EQ(line.substr(marginColumns), expected[i]);
      }
    }

    // Every word where its first column puts it: the left margin plus (c - 1) pitches, a
    // double-width one at twice the pitch.
    BatchResult bbox = RunTool(Tool("pdftotext"), {"-bbox", "-f", number, "-l", number, "P.pdf", "-"},
                           work_);
    // poppler gives the words in its reading order (blocks, columns): sorted into lines here.
    std::vector<std::tuple<double, double, std::string>> words;
    for (auto it = std::sregex_iterator(bbox.stdoutBytes.begin(), bbox.stdoutBytes.end(), word);
         it != std::sregex_iterator(); ++it)
      words.emplace_back(std::stod((*it)[2]), std::stod((*it)[1]), (*it)[3]);
    // The tuples hold y before x, so words sort from top to bottom, and those of equal y from left
    // to right.
    std::sort(words.begin(), words.end());
    std::vector<std::vector<std::pair<double, std::string>>> lines;
    double lastY = -1;
    for (const auto& [y, x, w] : words) {
      // A word more than one point away from the previous word's y starts a new line; smaller
      // differences stay on the same line.
      if (lines.empty() || std::fabs(y - lastY) > 1) lines.emplace_back();
      lastY = y;
      lines.back().emplace_back(x, w);
    }
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
      std::vector<std::pair<std::size_t, std::string>> textWords;
      const std::string& line = expected[i];
      // The loop header does not advance c: the body steps over one space or jumps to the end of a
      // word.
      for (std::size_t c = 0; c < line.size();) {
        if (line[c] == ' ') {
          ++c;
          continue;
        }
        std::size_t end = line.find(' ', c);
        if (end == std::string::npos) end = line.size();
        // Columns count characters, not the bytes of their UTF-8 forms.
        std::size_t column = 0;
        // Bytes of the form 10xxxxxx continue a character and are not counted. In "MÓDULO DE" the
        // second word starts at byte 8 but at column 7.
        for (std::size_t b = 0; b < c; ++b) column += (line[b] & 0xC0) != 0x80;
        textWords.emplace_back(column, line.substr(c, end - c));
        c = end;
      }
      ASSERT_EQ(lines[i].size(), textWords.size()) << line;
      for (std::size_t w = 0; w < textWords.size(); ++w) {
        EXPECT_EQ(lines[i][w].second, textWords[w].second);
        // The column counts from zero here. Column 10 at a pitch of 6.649 is expected at 28.35 +
        // 66.49 = 94.84 points, or at 161.33 on a double-width line.
        double x = kMargin + (wide[i] ? 2 : 1) * static_cast<double>(textWords[w].first) * pitch;
        EXPECT_NEAR(lines[i][w].first, x, 0.5) << textWords[w].second << " in: " << line;
      }
    }
  }
}

TEST_F(ListingOfTheExample, TextToStandardOutputPapersAndPngPages) {
  BatchResult text = RunTool(VORTAN_LISTING_PATH, {"PORT1.CMB", "--text", "-", "--no-form-feeds"},
                         work_);
  ASSERT_EQ(text.exitCode, 0) << text.stderrBytes;
  // The newlines on both sides pin the whole line, its indent included.
  EXPECT_NE(text.stdoutBytes.find("\n                                versão setembro/1989\n"),
            std::string::npos);
  EXPECT_NE(text.stdoutBytes.find("\n          MÓDULO DE COMBINACÕES\n\n"), std::string::npos);
  EXPECT_EQ(text.stdoutBytes.find_first_of("\f\r\x1b\b\x0e"), std::string::npos);

  BatchResult letter = RunTool(VORTAN_LISTING_PATH,
                           {"PORT1.CMB", "--pdf", "L.pdf", "--paper", "fanfold", "--png-dir",
                            "png", "--dpi", "50"},
                           work_);
  ASSERT_EQ(letter.exitCode, 0) << letter.stderrBytes;
  BatchResult info = RunTool(Tool("pdfinfo"), {"L.pdf"}, work_);
  EXPECT_NE(info.stdoutBytes.find("612 x 792 pts (letter)"), std::string::npos);
  std::vector<std::string> pngs;
  for (const auto& entry : fs::directory_iterator(work_ + "/png"))
    pngs.push_back(entry.path().filename().string());
  // A directory iterator promises no order, so the names are sorted before they are compared.
  std::sort(pngs.begin(), pngs.end());
  EXPECT_EQ(pngs, (std::vector<std::string>{"PORT1-001.png", "PORT1-002.png", "PORT1-003.png",
                                            "PORT1-004.png"}));
  std::string png = ReadFileBytes(work_ + "/png/PORT1-001.png").value_or("");
  // The header fields read below end at byte 23.
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  // Width and height in the header: 8.5 x 11 in at 50 dpi.
  auto be32 = [&](std::size_t at) {
    // Without the unsigned casts, bytes from 0x80 up could be sign-extended and spoil the higher
    // bits.
    return (static_cast<unsigned char>(png[at]) << 24) | (static_cast<unsigned char>(png[at + 1]) << 16) |
           (static_cast<unsigned char>(png[at + 2]) << 8) | static_cast<unsigned char>(png[at + 3]);
  };
  EXPECT_EQ(be32(16), 425u);
  EXPECT_EQ(be32(20), 550u);
}

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// Sorted, so that listings taken before and after a run can be compared directly.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

/// Sheets the text's pages take: a page of more than 100 lines goes on on further sheets.
long long SheetsOf(const std::string& text) {
  long long sheets = 0;
  for (const std::string& page : SplitPages(text)) {
    long long lines = std::count(page.begin(), page.end(), '\n');
    // Rounds up: 100 lines take one sheet, 101 take two, and 7,576 take 76. An empty page still
    // takes one.
    sheets += std::max(1LL, (lines + 99) / 100);
  }
  // SplitPages gives one page even for an empty text, which would otherwise count as a sheet.
  return text.empty() ? 0 : sheets;
}

TEST(ListingBadInput, ClearErrorsOrSoundOutputsAndNothingHalfWritten) {
  std::string randomBytes(300000, '\0');
  // The fixed seed gives the same bytes on each run, and unsigned arithmetic wraps by definition.
  unsigned state = 12345;
  for (char& c : randomBytes) {
    state = state * 1103515245u + 12345u;
    c = static_cast<char>(state >> 23);
  }
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // nullopt: no such file; "/": a directory
    int exitCode;
    std::string message;  // standard error, "FILE" standing for the name
    // A negative value means the count is not known beforehand and is taken from the text output
    // instead.
    long long sheets;     // of the PDF, when it is made
  } cases[] = {
      {"NONE.CMB", std::nullopt, 1, "vortan-listing: cannot open (no such file or directory): FILE\n", 0},
      {"DIR.CMB", std::string("/"), 1, "vortan-listing: cannot read (is a directory): FILE\n", 0},
      {"EMPTY.CMB", std::string(), 1, "vortan-listing: is empty, there is nothing to print: FILE\n", 0},
      {"RANDOM.CMB", randomBytes, 0, "", -1},
      {"ESC.CMB", std::string("VORTAN\r\n\x1b"), 0, "", 1},
      {"NUL.CMB", std::string("a\0b\r\n\0\f\0", 8), 0, "", 1},  // a final form feed
      {"LONG.CMB", std::string(1000000, 'x') + "\r\n", 0, "", 76},  // 7,576 lines
      {"FF.CMB", std::string(100000, '\f'), 0, "", 100000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir("listing-bad");
    // A missing value never equals "/", so NONE.CMB passes both branches and no file is made.
    // EMPTY.CMB holds an empty string, which is a value, and gets a file of no bytes.
    if (c.bytes == "/") {
      fs::create_directory(dir.path() + "/" + c.name);
    } else if (c.bytes) {
      ASSERT_TRUE(WriteFileBytes(dir.path() + "/" + c.name, *c.bytes));
    }
    std::vector<std::string> before = FilesIn(dir.path());
    BatchResult r = RunTool(VORTAN_LISTING_PATH, {c.name, "--pdf", "OUT.pdf", "--text", "OUT.txt"},
                            dir.path());
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.termSignal, 0);
    EXPECT_EQ(r.exitCode, c.exitCode);
    std::string message = c.message;
    if (std::size_t at = message.find("FILE"); at != std::string::npos) message.replace(at, 4, c.name);
    EXPECT_EQ(r.stderrBytes, message);
    if (c.exitCode != 0) {
      EXPECT_EQ(FilesIn(dir.path()), before) << "no output, no temporary file";
      continue;
    }
    std::string text = ReadFileBytes(dir.path() + "/OUT.txt").value_or("");
    // The explicit length of 5 puts the NUL itself into the searched set. Form feeds are left out
    // because they separate the pages.
    EXPECT_EQ(text.find_first_of(std::string("\r\x1b\b\x0e\0", 5)), std::string::npos);
    long long sheets = c.sheets < 0 ? SheetsOf(text) : c.sheets;
    EXPECT_EQ(SheetsOf(text), sheets);
    BatchResult info = RunTool(Tool("pdfinfo"), {"OUT.pdf"}, dir.path());
    EXPECT_EQ(info.exitCode, 0) << info.stderrBytes;
    EXPECT_EQ(PdfPages(info.stdoutBytes), sheets) << info.stdoutBytes;
    // Exactly OUT.pdf and OUT.txt are added, so a leftover temporary file would show up here.
    EXPECT_EQ(FilesIn(dir.path()).size(), before.size() + 2);
  }
}

TEST(ListingBadInput, AFailedWriteLeavesNoFile) {
  TempDir dir("listing-full");
  std::string page = "       linha de texto da listagem, como as outras\r\n";
  std::string listing;
  // Large enough (5 MB) that the text is made in pieces on several threads.
  for (int p = 0; p < 1600; ++p) {
    // The literals are split because a hex escape takes in every hex digit that follows, and E and
    // F are hex digits.
    listing += "\x1b" "E" + page + "\x1b" "F";
    for (int l = 0; l < 60; ++l) listing += page;
    listing += "\f\r\n";
  }
  ASSERT_TRUE(WriteFileBytes(dir.path() + "/BIG.CMB", listing));
  BatchResult whole = RunTool(VORTAN_LISTING_PATH, {"BIG.CMB", "--text", "-"}, dir.path());
  EXPECT_EQ(whole.exitCode, 0);
  // A plain comparison keeps a failure from printing megabytes of text, as EXPECT_EQ would.
  EXPECT_TRUE(whole.stdoutBytes == vortan::listing::ListingToText(listing))
      << "the text differs from the one made in one go";
  for (const char* output : {"--pdf", "--text"}) {
    SCOPED_TRACE(output);
    BatchOptions options;
    options.program = VORTAN_LISTING_PATH;
    options.args = {"BIG.CMB", output, "OUT"};
    options.workingDirectory = dir.path();
    options.fileSizeLimit = 100000;  // as a full disk would
    BatchResult r = RunBatch(options);
    EXPECT_EQ(r.exitCode, 1) << r.Describe();
    EXPECT_EQ(r.stderrBytes, "vortan-listing: cannot write (file too large): OUT\n");
    // Only the input remains: neither a partial OUT nor a temporary file under another name.
    EXPECT_EQ(FilesIn(dir.path()), std::vector<std::string>{"BIG.CMB"});
  }
  // Here the output cannot even be created, which has a message of its own, distinct from the
  // failed write above.
  BatchResult missingDir = RunTool(VORTAN_LISTING_PATH, {"BIG.CMB", "--pdf", "no/such/OUT.pdf"},
                                   dir.path());
  EXPECT_EQ(missingDir.exitCode, 1);
  EXPECT_EQ(missingDir.stderrBytes,
            "vortan-listing: cannot create (no such file or directory): no/such/OUT.pdf\n");
}

}  // namespace
}  // namespace e2e
