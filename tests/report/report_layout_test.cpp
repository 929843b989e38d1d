// The report's layout rules on small documents drawn with the real fonts and read back with
// poppler: a table that runs onto further pages repeats its header on each, and a long cell
// wraps inside its column.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "report/pdf_join.h"
#include "report/report_pdf.h"
#include "report/poppler.h"
#include "support/test_directory.h"

namespace vortan::report {
namespace {

std::string Output(const std::string& command) {
  return vortan::testing::CommandOutput(command);
}

// The search resumes one character after each match, not after its end. "row 1 row 2" holds "row "
// twice, and text without a match gives 0.
int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class Layout : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::MakeTestDirectory("report-layout"); }
  void TearDown() override { testing::RemoveTestDirectory(dir_, HasFailure()); }

  /// Lays out a document twice, as the report does (counting, then drawing), into pdf_; with
  /// parts (of the page count), drawn in those parts of pages and joined.
  template <typename Body>
  void Draw(Body body,
            std::function<std::vector<std::pair<int, int>>(int total)> parts = nullptr) {
    // One typesetter serves both passes, so text measures the same in each and the page breaks can
    // agree.
    pdf::ListingFonts sans(pdf::FontStyle::Proportional);
    pdf::ListingFonts mono;
    Typesetter type(sans, mono);
    int total = 0;
    {
      // The counting pass has no surface to draw on and gives 0 as the page total, since the "of"
      // number is known only once the body has been laid out and finished.
      pdf::Sheets counted(kSheet, nullptr);
      Pages pages(type, counted, "TITLE", "DATE", "page", "of", 0);
      body(pages);
      pages.Finish();
      total = pages.count();
    }
    pdf_ = dir_ + "/layout.pdf";
    std::string bytes;
    auto append = [&](std::string_view b) { bytes += b; };
    // Each call lays out the whole body, even for a part; DrawOnly limits which pages are drawn.
    // Page numbers and table breaks therefore match the full document, and the count equals total
    // for a part too. The inner braces end the life of pages and sheets before the document is
    // finished.
    auto drawPages = [&](pdf::PdfDocument& document, int first, int last) {
      {
        pdf::Sheets sheets(kSheet, document.surface());
        sheets.DrawOnly(first, last);
        Pages pages(type, sheets, "TITLE", "DATE", "page", "of", total);
        body(pages);
        pages.Finish();
        EXPECT_EQ(pages.count(), total) << "both passes take the same page breaks";
      }
      document.Finish(pdf_);
    };
    // Each range gets its own document, whose bytes go to its own PartFile. The part is declared
    // before the document because the document's callback refers to it. The parts are stored in
    // the order of the ranges, and JoinPdf sends the joined bytes through append.
    if (parts) {
      std::vector<PartFile> documents;
      for (const auto& [first, last] : parts(total)) {
        PartFile part;
        pdf::PdfDocument document(kSheet, [&](std::string_view b) { part.Append(b); });
        drawPages(document, first, last);
        documents.push_back(std::move(part));
      }
      JoinPdf(documents, append, pdf_);
    } else {
      pdf::PdfDocument document(kSheet, append);
      drawPages(document, 1, total);
    }
    // Opening with "wb" replaces the file of an earlier Draw in the same test, so whatever is
    // needed from that one must be read before drawing again.
    std::FILE* file = std::fopen(pdf_.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    pages_ = total;
  }

  // The same number as first and last page limits the text to that page. Crop options count in
  // pixels at pdftotext's default of 72 per inch, so one pixel is one point.
  std::string PageText(int page, const std::string& crop = "") {
    return Output("pdftotext -layout " + crop + " -f " + std::to_string(page) + " -l " +
                  std::to_string(page) + " '" + pdf_ + "' -");
  }

  std::string dir_, pdf_;
  int pages_ = 0;
};

TEST_F(Layout, ATableAcrossPagesRepeatsItsHeaderOnEach) {
  constexpr int kRows = 200;
  Draw([](Pages& pages) {
    pages.NewPage();
    pages.Heading("Heading", 12);
    Table table(pages, {{"COLHEAD", 80, Font::Mono, true}, {"OTHERHEAD", 200, Font::Sans}}, 8);
    for (int row = 1; row <= kRows; ++row)
      table.Row({std::to_string(row) + ".5", "row " + std::to_string(row)});
    table.End();
  });
  ASSERT_GE(pages_, 3) << "the table must cross at least two page ends";
  int rows = 0;
  for (int page = 1; page <= pages_; ++page) {
    const std::string text = PageText(page);
    ASSERT_FALSE(text.empty()) << "pdftotext (poppler-utils) is needed";
    EXPECT_EQ(Count(text, "COLHEAD"), 1) << "page " << page << "\n" << text;
    EXPECT_EQ(Count(text, "OTHERHEAD"), 1) << "page " << page;
    // The header comes before the first row of the page.
    const std::size_t head = text.find("COLHEAD");
    // Each row has "row " once, in its second column, and the headers never contain it. The first
    // match is thus the page's first row, and the matches of all pages must add up to 200.
    const std::size_t first = text.find("row ");
    EXPECT_LT(head, first) << "page " << page;
    EXPECT_NE(text.find("page " + std::to_string(page) + " of " + std::to_string(pages_)),
              std::string::npos);
    rows += Count(text, "row ");
  }
  EXPECT_EQ(rows, kRows) << "every row once, none split or lost";
}

TEST_F(Layout, ADocumentDrawnInPartsReadsAsTheWhole) {
  // The body is kept in a variable so that both drawings get exactly the same content. The
  // accented letters put characters beyond ASCII in every part.
  auto body = [](Pages& pages) {
    pages.NewPage();
    pages.Heading("Heading", 12);
    Table table(pages, {{"COLHEAD", 80, Font::Mono, true}, {"OTHERHEAD", 200, Font::Sans}}, 8);
    for (int row = 1; row <= 250; ++row)
      table.Row({std::to_string(row) + ".5", "row " + std::to_string(row) + " \u00e7\u00e3o"});
    table.End();
    pages.Heading("After", 12);
  };
  Draw(body);
  ASSERT_GE(pages_, 4);
  // The text and images of the whole document are taken now, because the second Draw writes to the
  // same path.
  const std::string whole = Output("pdftotext -layout '" + pdf_ + "' -");
  ASSERT_FALSE(whole.empty()) << "pdftotext (poppler-utils) is needed";
  // The pages as drawn (their rules and lines too, not only their text), one image each.
  auto images = [&](const std::string& prefix) {
    Output("pdftoppm -r 24 -png '" + pdf_ + "' '" + dir_ + "/" + prefix + "'");
    std::vector<std::string> all;
    for (int page = 1; page <= pages_; ++page) {
      char name[32];
      // pdftoppm pads the page number to the width of the page count, so this unpadded name fits
      // documents of up to nine pages. A file that can't be opened gives an empty string, which
      // keeps the vector at one entry a page.
      std::snprintf(name, sizeof name, "-%d.png", page);
      std::ifstream in(dir_ + "/" + prefix + name, std::ios::binary);
      all.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return all;
  };
  const std::vector<std::string> wholeImages = images("whole");
  Draw(body, [](int total) {
    // The last range needs the fourth page asserted above. With exactly 4 pages the parts are 1, 2
    // to 3, and 4 alone.
    return std::vector<std::pair<int, int>>{{1, 1}, {2, 3}, {4, total}};
  });
  EXPECT_EQ(Output("pdftotext -layout '" + pdf_ + "' -"), whole);
  const std::vector<std::string> partImages = images("parts");
  for (int page = 1; page <= pages_; ++page) {
    // Without this check two missing images would compare as equal.
    EXPECT_FALSE(wholeImages[static_cast<std::size_t>(page - 1)].empty()) << page;
    // Comparing inside EXPECT_TRUE keeps the raw PNG bytes out of a failure message.
    EXPECT_TRUE(partImages[static_cast<std::size_t>(page - 1)] ==
                wholeImages[static_cast<std::size_t>(page - 1)])
        << "page " << page << " drawn otherwise in parts";
  }
  EXPECT_NE(Output("pdfinfo '" + pdf_ + "'").find("Pages:           " + std::to_string(pages_)),
            std::string::npos);
  const std::string fonts = Output("pdffonts '" + pdf_ + "'");
  // pdffonts prints yes or no for embedded, subset and Unicode map, so a "no" in any of the three
  // columns fails here.
  EXPECT_EQ(fonts.find(" no "), std::string::npos) << "every font embedded\n" << fonts;
}

TEST(PartsOf, EveryPageOnceInOrderInPartsOfAboutEqualWork) {
  struct Case {
    std::vector<double> work;
    double partWork;
    std::size_t most, parts;
  };
  std::vector<double> charts(1000, 1);  // a long table, then pages of heavy charts
  for (int i = 0; i < 10; ++i) charts.push_back(100);
  // The total work over partWork suggests the count: 1000 / 400 is 2.5 and gives 3 parts, 9000 /
  // 400 is 22.5 and is held to 6, and the charts' 1000 + 10 * 100 = 2000 gives 5.
  const Case cases[] = {
      {std::vector<double>(5, 1), 400, 6, 1},     // a small report: one part
      {std::vector<double>(1000, 1), 400, 6, 3},  // about partWork a part
      {std::vector<double>(9000, 1), 400, 6, 6},  // no more than most
      {charts, 400, 6, 5},
  };
  for (const Case& c : cases) {
    const auto ranges = PartsOf(c.work, c.partWork, c.most);
    ASSERT_EQ(ranges.size(), c.parts);
    double all = 0;
    for (double w : c.work) all += w;
    // The first page not yet covered. Each range must start there, so a gap or an overlap fails,
    // and the final value of one past the last page shows that none was left out.
    int next = 1;
    for (const auto& [first, last] : ranges) {
      EXPECT_EQ(first, next);
      ASSERT_LE(first, last);
      double work = 0;
      for (int page = first; page <= last; ++page) work += c.work[static_cast<std::size_t>(page - 1)];
      // No part takes more than its share by more than one page's work.
      EXPECT_LE(work, all / static_cast<double>(c.parts) + 100);
      next = last + 1;
    }
    EXPECT_EQ(next, static_cast<int>(c.work.size()) + 1);
  }
}

TEST_F(Layout, ALongFormulaWrapsInsideItsColumn) {
  // The terms run from "2.25*1.1(use)" to "1.25*1.30(use)". None has a space inside it, and the
  // "(use)" at its end marks the lines that belong to the formula.
  std::string formula;
  for (int k = 1; k <= 30; ++k)
    formula += (k > 1 ? " + " : "") + std::to_string(k % 3 + 1) + ".25*1." + std::to_string(k) +
               "(use)";
  constexpr double kNumber = 60, kFormula = 200;
  Draw([&](Pages& pages) {
    pages.NewPage();
    Table table(pages, {{"No.", kNumber, Font::Mono, true}, {"Formula", kFormula, Font::Mono},
                        {"After", 80, Font::Mono}}, 8);
    table.Row({"1", formula, "AFTER"});
    table.Row({"2", "short", "NEXT"});
    table.End();
  });
  ASSERT_EQ(pages_, 1);
  // Cropped to the formula's column, the whole formula is there, line by line; the column to
  // its right holds none of it.
  const int left = static_cast<int>(kMargin + kNumber), width = static_cast<int>(kFormula);
  const std::string inside =
      PageText(1, "-x " + std::to_string(left) + " -y 0 -W " + std::to_string(width) + " -H 842");
  std::string joined;
  int lines = 0;
  for (std::size_t at = 0; at < inside.size();) {
    std::size_t end = inside.find('\n', at);
    if (end == std::string::npos) end = inside.size();
    std::string line = inside.substr(at, end - at);
    at = end + 1;
    // The form feed that pdftotext puts after a page is trimmed along with the spaces. Lines
    // without "(use)", such as the header and the short row, are skipped. The rest are joined by
    // one space, standing for the space at which each line broke.
    const std::size_t b = line.find_first_not_of(" \f"), e = line.find_last_not_of(' ');
    if (b == std::string::npos || line.find("(use)") == std::string::npos) continue;
    joined += (joined.empty() ? "" : " ") + line.substr(b, e - b + 1);
    ++lines;
  }
  EXPECT_EQ(joined, formula);
  EXPECT_GE(lines, 5) << inside;
  const std::string right = PageText(1, "-x " + std::to_string(left + width) +
                                            " -y 0 -W 200 -H 842");
  // Finding "AFTER" as well proves that the crop really covers the third column, so the absence of
  // "(use)" means something.
  EXPECT_EQ(right.find("(use)"), std::string::npos) << right;
  EXPECT_NE(right.find("AFTER"), std::string::npos) << right;
  // The next row begins below the formula's last line.
  const std::string all = PageText(1);
  // The last ten characters are "*1.30(use)", which occur only in the final term.
  EXPECT_LT(all.find(formula.substr(formula.size() - 10)), all.find("short"));
}

TEST(Wrap, LinesFitTheirWidthAndKeepEveryWord) {
  pdf::ListingFonts sans(pdf::FontStyle::Proportional);
  pdf::ListingFonts mono;
  Typesetter type(sans, mono);
  struct Case {
    std::string text;
    double width;
  };
  const Case cases[] = {
      {"Combinações de ações e envoltórias de esforços nas extremidades das barras", 90},
      {"a\nb c\n\nd", 300},  // its own line ends kept, an empty line included
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ", 40},  // a word wider than the column is cut
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = type.Wrap(c.text, Font::Sans, 9, c.width);
    std::string joined;
    for (const std::string& line : lines) {
      EXPECT_LE(type.Width(line, Font::Sans, 9), c.width) << line;
      // An empty line is accepted only where the text itself has two line ends in a row.
      EXPECT_FALSE(line.empty() && c.text.find("\n\n") == std::string::npos) << c.text;
      joined += line;
    }
    std::string expected;
    // Spaces and line ends may vanish at a break, so both sides are compared without them. "a\nb
    // c\n\nd" becomes "abcd", and a lost, repeated or moved letter still shows.
    for (char ch : c.text)
      if (ch != ' ' && ch != '\n') expected += ch;
    std::string got;
    for (char ch : joined)
      if (ch != ' ') got += ch;
    EXPECT_EQ(got, expected);
  }
  EXPECT_EQ(type.Wrap("a\nb c\n\nd", Font::Sans, 9, 300),
            (std::vector<std::string>{"a", "b c", "", "d"}));
  // The 36 letters have no space to break at, so more than three lines means the word itself was
  // cut several times.
  EXPECT_GT(type.Wrap(cases[2].text, Font::Sans, 9, 40).size(), 3u);
}

}  // namespace
}  // namespace vortan::report
