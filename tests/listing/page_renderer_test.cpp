// Pages drawn with cairo: glyphs at the printer's pitch however tight the lines, and a cairo
// object that fails is the command's failure.
#include <cairo-pdf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "companion/failure.h"
#include "listing/listing_parser.h"
#include "listing/page_renderer.h"

namespace vortan::listing {
namespace {

/// One set of faces for every test, as the command has one for its run.
ListingFonts& Fonts() {
  static ListingFonts fonts;
  return fonts;
}

/// The sheet of a listing of 80 columns and 60 lines a page.
PageGeometry PlainGeometry() {
  ListingMeasure measure;
  measure.longestLine = 80;
  measure.longestPage = 60;
  return GeometryFor(Paper::A4, measure, Fonts().advance());
}

cairo_status_t AppendTo(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

/// The listing's pages drawn into a PDF, as the command draws them.
std::string PdfOf(const std::string& listing) {
  ListingMeasure measure;
  {
    ListingParser parser(measure);
    parser.Feed(listing);
    parser.Finish();
  }
  ListingFonts& fonts = Fonts();
  const PageGeometry g = GeometryFor(Paper::A4, measure, fonts.advance());
  std::string bytes;
  cairo_surface_t* pdf = cairo_pdf_surface_create_for_stream(AppendTo, &bytes, g.width, g.height);
  {
    PageRenderer renderer(g, fonts, pdf, 0, {});
    ListingParser parser(renderer);
    parser.Feed(listing);
    parser.Finish();
    renderer.Finish();
  }
  cairo_surface_finish(pdf);
  EXPECT_EQ(cairo_surface_status(pdf), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(pdf);
  return bytes;
}

/// The words of the PDF's first page with their left and right edges, as poppler reads them.
struct Word {
  double xMin, xMax;
  std::string text;
};
std::vector<Word> WordsOf(const std::string& pdf) {
  char name[] = "/tmp/vortan-pages-XXXXXX";
  const int fd = mkstemp(name);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, pdf.data(), pdf.size()), static_cast<ssize_t>(pdf.size()));
  close(fd);
  std::string out;
  if (FILE* p = popen(("pdftotext -bbox -f 1 -l 1 " + std::string(name) + " -").c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  unlink(name);
  std::vector<Word> words;
  std::regex word(R"re(<word xMin="([0-9.]+)" yMin="[0-9.]+" xMax="([0-9.]+)"[^>]*>([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(out.begin(), out.end(), word); it != std::sregex_iterator();
       ++it)
    words.push_back({std::stod((*it)[1]), std::stod((*it)[2]), (*it)[3]});
  return words;
}

TEST(PageGlyphs, EachAsWideAsThePitchWhetherTheLinesAreTightOrNot) {
  // 40 lines fit at 6 lines per inch; 120 make the spacing of 100 lines a sheet, whose font
  // is lower than the pitch would allow.
  for (int lines : {40, 120}) {
    SCOPED_TRACE(std::to_string(lines) + " lines");
    std::string listing;
    for (int i = 0; i < lines; ++i) listing += "ABCDEFGHIJ  0123456789  " + std::to_string(i) + "\r\n";
    listing += '\f';
    ListingMeasure measure;
    ListingParser parser(measure);
    parser.Feed(listing);
    parser.Finish();
    const PageGeometry g = GeometryFor(Paper::A4, measure, Fonts().advance());
    EXPECT_EQ(g.fontSize < g.fontWidth - 1e-9, lines > 63);
    const std::vector<Word> words = WordsOf(PdfOf(listing));
    ASSERT_GE(words.size(), 3u);
    // Ten glyphs from the margin on, each the pitch across: the word ends where the next
    // column begins, and the second word starts two columns after it.
    EXPECT_EQ(words[0].text, "ABCDEFGHIJ");
    EXPECT_NEAR(words[0].xMin, g.margin, 0.05);
    EXPECT_NEAR(words[0].xMax, g.margin + 10 * g.pitch, 0.05);
    const auto digits = std::find_if(words.begin(), words.end(),
                                     [](const Word& w) { return w.text == "0123456789"; });
    ASSERT_NE(digits, words.end());
    EXPECT_NEAR(digits->xMin, g.margin + 12 * g.pitch, 0.05);
    EXPECT_NEAR(digits->xMax, g.margin + 22 * g.pitch, 0.05);
  }
}

TEST(PageCairoFailures, AreTheCommandsFailure) {
  ListingFonts& fonts = Fonts();
  const PageGeometry g = PlainGeometry();
  auto failure = [&](cairo_surface_t* pdf, double dpi) -> std::string {
    try {
      PageRenderer renderer(g, fonts, pdf, dpi, [](long long, cairo_surface_t*) {});
      renderer.OnPageStart();
      renderer.OnPlainLine("X", false);
      renderer.Finish();
    } catch (const companion::Failure& e) {
      return e.what();
    }
    return "";
  };
  std::string ignored;
  // A PDF surface that can take no more drawing.
  cairo_surface_t* finished =
      cairo_pdf_surface_create_for_stream(AppendTo, &ignored, g.width, g.height);
  cairo_surface_finish(finished);
  EXPECT_NE(failure(finished, 0).find("cannot draw the PDF's pages ("), std::string::npos);
  cairo_surface_destroy(finished);
  // A page image larger than cairo makes.
  EXPECT_NE(failure(nullptr, 5000).find("cannot make a page image ("), std::string::npos);
  // Neither fails drawing a sheet.
  EXPECT_EQ(failure(nullptr, 50), "");
}

TEST(PageCairoFailures, AFailedWriteIsLeftToTheCommandAndEndsTheDrawing) {
  ListingFonts& fonts = Fonts();
  const PageGeometry g = PlainGeometry();
  int writes = 0;
  auto refuse = [](void* closure, const unsigned char*, unsigned int) {
    ++*static_cast<int*>(closure);
    return CAIRO_STATUS_WRITE_ERROR;
  };
  cairo_surface_t* pdf = cairo_pdf_surface_create_for_stream(refuse, &writes, g.width, g.height);
  {
    PageRenderer renderer(g, fonts, pdf, 0, {});
    for (int page = 0; page < 3; ++page) {
      renderer.OnPageStart();
      renderer.OnPlainLine("SOME TEXT", false);
    }
    EXPECT_NO_THROW(renderer.Finish());
  }
  EXPECT_EQ(cairo_surface_status(pdf), CAIRO_STATUS_WRITE_ERROR);
  EXPECT_GE(writes, 1);
  cairo_surface_destroy(pdf);
}

}  // namespace
}  // namespace vortan::listing
