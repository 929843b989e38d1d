// Parts of a document made by cairo side by side and joined: one document whose pages are the
// parts' pages in order, every font embedded, the first part's metadata, and nothing a reader
// complains of; what is not a part of the kind cairo writes is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/failure.h"
#include "pdf/glyph_runs.h"
#include "pdf/pdf_join.h"
#include "pdf/sheets.h"
#include "report/poppler.h"
#include "support/test_directory.h"

namespace vortan::pdf {
namespace {

/// A part of pages pages, each with the line "PART p PAGE n" (a number of the part's own).
Blocks Part(ListingFonts& fonts, int part, int pages, const std::string& title) {
  Blocks bytes;
  PdfDocument document(SheetSizeOf(Paper::A4), [&](std::string_view b) { bytes.Append(b); });
  document.SetMetadata(CAIRO_PDF_METADATA_TITLE, title);
  {
    Sheets sheets(SheetSizeOf(Paper::A4), document.surface());
    GlyphRuns runs;
    for (int page = 1; page <= pages; ++page) {
      sheets.Next();
      runs.SetTargets(sheets.pdf(), nullptr);
      const std::string line = "PART " + std::to_string(part) + " PAGE " + std::to_string(page) +
                               (part == 2 ? " \xC3\xA7" : "");  // a part with a glyph more
      double x = 72;
      for (unsigned char c : line) {
        const char32_t ch = c < 0x80 ? c : U'\u00E7';
        if ((c & 0xC0) == 0x80) continue;
        runs.Add(fonts.GlyphFor(ch, page % 2 == 0), x, 100, 12, 12, ch);
        x += 7.2;
      }
      runs.Flush();
    }
    sheets.End();
  }
  document.Finish("part");
  return bytes;
}

class Join : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = testing::MakeTestDirectory("pdf-join"); }
  void TearDown() override { testing::RemoveTestDirectory(dir_, HasFailure()); }
  /// The command's standard output and, after it, what it said on standard error.
  std::string Run(const std::string& command) {
    return testing::CommandOutput(command + " 2>" + dir_ + "/err") +
           testing::CommandOutput("cat " + dir_ + "/err");
  }
  std::string dir_;
};

TEST_F(Join, ThePartsPagesInOrderWithTheirFontsAndTheFirstsMetadata) {
  ListingFonts fonts;
  const std::vector<int> pages = {3, 1, 4};
  std::string joined;
  PdfJoin join([&](std::string_view b) { joined += b; });
  for (std::size_t p = 0; p < pages.size(); ++p) {
    // A title that reads like a reference is text, left as it is.
    const Blocks part = Part(fonts, static_cast<int>(p) + 1, pages[p],
                             "TITLE " + std::to_string(p + 1) + " 0 R (x)");
    EXPECT_TRUE(PdfJoin::Joinable(part));
    join.Add(part, "part");
  }
  join.Finish();
  const std::string file = dir_ + "/joined.pdf";
  std::FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(joined.data(), 1, joined.size(), f);
  std::fclose(f);

  const std::string info = Run("pdfinfo '" + file + "'");
  ASSERT_NE(info.find("Pages:"), std::string::npos) << "pdfinfo (poppler-utils) is needed";
  EXPECT_NE(info.find("Pages:           8"), std::string::npos) << info;
  EXPECT_NE(info.find("Title:           TITLE 1 0 R (x)\n"), std::string::npos) << info;
  EXPECT_EQ(info.find("rror"), std::string::npos) << info;
  std::string expected;
  for (std::size_t p = 0; p < pages.size(); ++p)
    for (int page = 1; page <= pages[p]; ++page)
      expected += "PART " + std::to_string(p + 1) + " PAGE " + std::to_string(page) +
                  (p == 1 ? " \xC3\xA7" : "") + "\n\f";
  EXPECT_EQ(Run("pdftotext -layout '" + file + "' -"), expected);
  const std::string fontsList = Run("pdffonts '" + file + "'");
  int faces = 0;
  std::size_t at = fontsList.find('\n', fontsList.find("-----"));
  for (; at != std::string::npos && at + 1 < fontsList.size(); at = fontsList.find('\n', at + 1)) {
    const std::string line = fontsList.substr(at + 1, fontsList.find('\n', at + 1) - at - 1);
    if (line.empty()) continue;
    ++faces;
    EXPECT_NE(line.find(" yes yes "), std::string::npos) << "not embedded: " << line;
  }
  EXPECT_EQ(faces, 5) << "regular and bold of each part, the part of one page no bold\n"
                      << fontsList;
}

TEST(JoinRefuses, WhatIsNotAPartCairoWrote) {
  for (const std::string& bytes :
       {std::string("not a pdf"),
        std::string("%PDF-1.5\n1 0 obj\n<< >>\nendobj\nstartxref\n9\n%%EOF\n"),
        std::string("%PDF-1.5\nxref\n0 2\n0000000000 65535 f \n0000000009 00000 n \n"
                    "trailer\n<< /Size 2 >>\nstartxref\n9\n%%EOF\n")}) {
    Blocks part;
    part.Append(bytes);
    std::string out;
    PdfJoin join([&](std::string_view b) { out += b; });
    EXPECT_FALSE(PdfJoin::Joinable(part)) << bytes;
    EXPECT_THROW(join.Add(part, "part"), cli::Failure) << bytes;
    EXPECT_EQ(out, "") << "nothing written of a part it cannot read";
  }
}

}  // namespace
}  // namespace vortan::pdf
